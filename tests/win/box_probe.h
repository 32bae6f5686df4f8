// Finding, reading and closing the message boxes that a watched process tree shows.
#pragma once

#include "record_text.h"

// Records each message box (a window of class "#32770") of a process in the job that it hasn't
// seen before, then closes it with OK. Each record is one line of the report, fields split by tabs:
//   box <pid> <icon> <buttons> <caption> <text>
// icon: none, warning, error, information or unknown (read from the pixels on the screen);
// buttons: the ids of the box's push buttons, joined by '+' (1 is OK alone).
void close_new_boxes(HANDLE job, TextBuffer* report);
