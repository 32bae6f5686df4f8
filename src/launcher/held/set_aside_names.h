// The names beside the staging folder that a folder at its name is set aside to: "<name>.old-1"
// to "<name>.old-64", then, should all of those be taken by what can't be removed, one with the
// process id and the tick count, "<name>.old-<pid>-<ticks>". A name that can't take a folder (a
// file held open, a folder whose list shuts Administrators out, a delete-pending name, a link
// that Wine can neither open nor replace) is only skipped, so a run never stops for lack of one.
#pragma once

#include <stdint.h>

// How many numbered names there are before the last resort.
const uint32_t kNumberedSetAsideNames = 64;

// The set-aside name of that try (0 to kNumberedSetAsideNames: the last is the last resort)
// for the folder name, into out (capacity units). False when it would be cut.
bool compose_set_aside_name(char16_t* out, uint32_t capacity, const char16_t* folderName, uint32_t attempt,
                            uint32_t processId, uint32_t ticks);

// Whether name is one of folderName's set-aside names, of any run: ".old-" and digits, with one
// more "-" and digits at most, case aside.
bool is_set_aside_name(const char16_t* name, const char16_t* folderName);
