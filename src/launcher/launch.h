// Starting the tool's main executable with the launcher's own argument text.
#pragma once

#include <stdint.h>

// The text after the program name and the one blank behind it, or an empty text; points into
// commandLine (which may be nullptr).
const char16_t* find_argument_tail(const char16_t* commandLine);

// A double quote, the path, a double quote, one blank and the tail, cut at 1,023 units plus the
// NUL; out holds at least 1,024 units.
void build_child_command_line(char16_t* out, const char16_t* mainExecutablePath, const char16_t* tail);

// Starts the main executable, not waiting for it. A start that fails shows one message box.
void launch_tool(const char16_t* mainExecutablePath);
