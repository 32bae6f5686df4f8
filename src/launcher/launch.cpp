#include "launch.h"

#include "../platform/platform.h"
#include "held_folder.h"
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
    // Only the blank ends the program name; a tab does not. The name is followed by the one
    // blank that Explorer, ShellExecute and the shells write there, and everything after that
    // blank, tabs and further blanks included, reaches the tool exactly as it was written.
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
    // No library from a share or one written at low integrity, wherever the tool's search leads.
    startupInfo.mitigationPolicy =
        platform::IMAGE_LOAD_NO_REMOTE_ALWAYS_ON | platform::IMAGE_LOAD_NO_LOW_LABEL_ALWAYS_ON;
    platform::ProcessInformation processInformation = {};
    bool started = platform::CreateProcessW(nullptr, commandLine, nullptr, nullptr, false, 0, nullptr, nullptr,
                                            &startupInfo, &processInformation);
    if (!started) {
        show_error(kCouldNotStartTool);
        return false;
    }
    platform::CloseHandle(processInformation.hThread);
    platform::CloseHandle(processInformation.hProcess);
    return true;
}

// The file at the name in the held folder, opened itself: the one the pack's entry was written to.
static bool read_facts_in(const HeldFolder& folder, const char16_t* name, platform::FileFacts* facts) {
    platform::Handle file = platform::open_name_in(folder.handle, name);
    if (file == platform::kInvalidHandle) return false;
    bool read = platform::read_file_facts(file, facts);
    platform::CloseHandle(file);
    return read;
}

bool launch_tool_in(const HeldFolder& folder, const char16_t* mainName) {
    char16_t path[kPathBufferUnits];
    platform::FileFacts written = {}, found = {};
    if (!compose_current_name_path(path, folder, mainName) || text_length(path) >= kMainExecutablePathUnits ||
        !read_facts_in(folder, mainName, &written)) {
        show_error(kCouldNotStartTool);
        return false;
    }
    // Held from its check to the start, sharing only reading: what the path leads to can't change.
    platform::Handle byPath = platform::open_file_following_links(path);
    bool same =
        byPath != platform::kInvalidHandle && platform::read_file_facts(byPath, &found) && is_same_file(found, written);
    bool started = same && launch_tool(path);
    if (!same) show_error(kCouldNotStartTool);
    if (byPath != platform::kInvalidHandle) platform::CloseHandle(byPath);
    return started;
}
