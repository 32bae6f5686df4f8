// Starting the tool's main executable with the launcher's own argument text.
#pragma once

#include <stdint.h>

struct HeldFolder;  // held/held_folder.h

// Windows' limit for a command line, NUL included.
const uint32_t kMaxCommandLineUnits = 32767;

// The text after the program name and the one blank behind it, or an empty text; points into
// commandLine (which may be nullptr).
const char16_t* find_argument_tail(const char16_t* commandLine);

// A double quote, the path, a double quote, one blank and the tail, whole, into out
// (kTextBufferUnits units). False when it would pass Windows' limit for a command line.
bool build_child_command_line(char16_t* out, const char16_t* mainExecutablePath, const char16_t* tail);

// Starts the main executable, not waiting for it. A command line past the limit or a start that
// fails shows one message box and gives false.
bool launch_tool(const char16_t* mainExecutablePath);

// A tool created but not yet running: its first thread waits until let_tool_run. The handles are
// platform::Handle; this header stays free of platform.h, whose names windows.h takes as macros
// in the programs that include both.
struct SuspendedTool {
    void* process;
    void* thread;
};

// Creates the process of the main executable of that name in the held folder, suspended (its
// first thread doesn't run and no library is loaded until let_tool_run), by the path the folder's
// final path gives (Windows has no start by handle), once that path is seen to lead to the very
// file in the folder; that file is held, sharing only reading, until the process is created. A
// path that leads elsewhere (under Wine, whose folders above a held one can be renamed) or a start
// that fails shows one message box and gives false.
bool create_tool_suspended_in(const HeldFolder& folder, const char16_t* mainName, SuspendedTool* tool);

// Lets the suspended tool run and lets go of it. A thread that can't be resumed shows one message
// box: the tool is then ended, never having run, and false.
bool let_tool_run(SuspendedTool* tool);

// Ends the suspended tool before it ran anything of its own, waits until it is gone and lets go of
// it: when the run fails after its creation.
void end_tool_before_it_ran(SuspendedTool* tool);
