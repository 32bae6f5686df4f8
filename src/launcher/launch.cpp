/*
 * Starts a program with a command line made of its quoted path and the arguments this process was
 * itself given. launch_tool takes the tail from the process's own command line, has the new line
 * built in a stack buffer and passes that to CreateProcessW. The tail is never split or quoted
 * anew, so the child gets the same argument text.
 */
#include "launch.h"

#include "../platform/platform.h"
#include "messages.h"
#include "text.h"

static const char16_t kEmpty[] = u"";

const char16_t* find_argument_tail(const char16_t* commandLine) {
    if (commandLine == nullptr) return kEmpty;
    const char16_t* searchFrom = commandLine;
    if (commandLine[0] == u'"') {
        // Starting at the closing quote skips blanks inside the path: "C:\My Tools\a.exe" -x, with
        // its quotes, yields -x. A quote that is never closed yields no arguments.
        searchFrom = text_find(commandLine + 1, u'"');
        if (searchFrom == nullptr) return kEmpty;
    }
    // Only the blank ends the program name; a tab does not.
    const char16_t* blank = text_find(searchFrom, u' ');
    return blank == nullptr ? kEmpty : blank + 1;
}

bool build_child_command_line(char16_t* out, const char16_t* mainExecutablePath, const char16_t* tail) {
    // The tail is handed on whole or not at all: a cut one would be another command.
    out[0] = 0;
    return text_append(out, kMaxCommandLineUnits, u"\"") &&
           text_append(out, kMaxCommandLineUnits, mainExecutablePath) &&
           text_append(out, kMaxCommandLineUnits, u"\" ") && text_append(out, kMaxCommandLineUnits, tail);
}

bool launch_tool(const char16_t* mainExecutablePath) {
    char16_t commandLine[kTextBufferUnits];
    if (!build_child_command_line(commandLine, mainExecutablePath, find_argument_tail(platform::GetCommandLineW()))) {
        show_error(kCouldNotStartTool);
        return false;
    }

    platform::StartupInfo startupInfo = {};
    startupInfo.cb = platform::kStartupInfoSize;
    platform::ProcessInformation processInformation = {};
    // With no application name given, Windows reads the program from commandLine, so the quotes
    // keep a path with blanks in one piece. CreateProcessW may write into that text, which is why
    // it is a local array and not a constant.
    bool started = platform::CreateProcessW(nullptr, commandLine, nullptr, nullptr, false, 0, nullptr, nullptr,
                                            &startupInfo, &processInformation);
    if (!started) {
        show_error(kCouldNotStartTool);
        return false;
    }
    // Closing these handles gives up this process's hold on the child without ending it.
    platform::CloseHandle(processInformation.hThread);
    platform::CloseHandle(processInformation.hProcess);
    return true;
}
