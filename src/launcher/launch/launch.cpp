#include "launch/launch.h"

#include "held/final_path.h"
#include "held/held_folder.h"
#include "messages/messages.h"
#include "platform/platform.h"
#include "text/text.h"

static const char16_t kEmpty[] = u"";

const char16_t* find_argument_tail(const char16_t* commandLine) {
    if (commandLine == nullptr) return kEmpty;
    const char16_t* searchFrom = commandLine;
    if (commandLine[0] == u'"') {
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

// Creates the process with the launcher's argument text, creationFlags as CreateProcessW takes
// them. A command line past the limit or a start that fails shows one message box.
static bool create_tool_process(const char16_t* mainExecutablePath, uint32_t creationFlags,
                                platform::ProcessInformation* processInformation) {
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
    bool started = platform::CreateProcessW(nullptr, commandLine, nullptr, nullptr, false, creationFlags, nullptr,
                                            nullptr, &startupInfo, processInformation);
    if (!started) show_error(kCouldNotStartTool);
    return started;
}

bool launch_tool(const char16_t* mainExecutablePath) {
    platform::ProcessInformation processInformation = {};
    if (!create_tool_process(mainExecutablePath, 0, &processInformation)) return false;
    platform::CloseHandle(processInformation.hThread);
    platform::CloseHandle(processInformation.hProcess);
    return true;
}

// Whether the open file is the one at path now, on the volume given: its final path is that path
// (no link on the way led elsewhere) and its index the one given. The final path stands in for the
// volume's serial, read once when the temporary folder was held.
static bool is_file_at(platform::Handle file, const char16_t* path, const platform::FileFacts& expected) {
    char16_t finalPath[kFinalPathUnits];
    platform::FileFacts found = {};
    if (platform::read_final_path(file, finalPath, kFinalPathUnits) == 0) return false;
    strip_final_path_prefix(finalPath);
    return text_equal_ignoring_ascii_case(finalPath, path) &&
           platform::read_facts_on_volume(file, expected.volume, &found) && is_same_file(found, expected);
}

// The file at the name in the held folder, opened itself: the one the pack's entry was written to.
static bool read_facts_in(const HeldFolder& folder, const char16_t* name, platform::FileFacts* facts) {
    platform::Handle file = platform::open_name_in(folder.handle, name);
    if (file == platform::kInvalidHandle) return false;
    bool read = platform::read_facts_on_volume(file, folder.facts.volume, facts);
    platform::CloseHandle(file);
    return read;
}

static void let_go_of(SuspendedTool* tool) {
    platform::CloseHandle(tool->thread);
    platform::CloseHandle(tool->process);
    tool->process = tool->thread = platform::kInvalidHandle;
}

// The exit code of a tool ended before it ran: ERROR_CANCELLED, what it would tell if asked.
static const uint32_t kEndedBeforeItRan = 1223;
// How long the end of a process that never ran is waited for; Windows ends one at once.
static const uint32_t kEndWaitMilliseconds = 10000;

void end_tool_before_it_ran(SuspendedTool* tool) {
    if (platform::TerminateProcess(tool->process, kEndedBeforeItRan))
        platform::WaitForSingleObject(tool->process, kEndWaitMilliseconds);
    let_go_of(tool);
}

// Whether the process was created from the open file: the file the system opened for its image
// has the open file's device path. The path the process was created by passes through a drive
// letter, which the user's own device names can re-point between the check and the creation.
static bool was_created_from(platform::Handle process, platform::Handle file) {
    char16_t image[kDevicePathUnits];
    char16_t held[kDevicePathUnits];
    return platform::read_process_image_path(process, image, kDevicePathUnits) != 0 &&
           platform::read_device_path(file, held, kDevicePathUnits) != 0 && text_equal_ignoring_ascii_case(image, held);
}

bool create_tool_suspended_in(const HeldFolder& folder, const char16_t* mainName, SuspendedTool* tool) {
    tool->process = tool->thread = platform::kInvalidHandle;
    char16_t path[kPathBufferUnits];
    platform::FileFacts written = {};
    if (!compose_current_name_path(path, folder, mainName) || text_length(path) >= kMainExecutablePathUnits ||
        !read_facts_in(folder, mainName, &written)) {
        show_error(kCouldNotStartTool);
        return false;
    }
    // Held from its check to the process's creation, sharing only reading: what the path leads to
    // can't change. Once created, the process has its image whatever becomes of the file.
    platform::Handle byPath = platform::open_file_following_links(path);
    bool same = byPath != platform::kInvalidHandle && is_file_at(byPath, path, written);
    platform::ProcessInformation processInformation = {};
    bool created = same && create_tool_process(path, platform::CREATE_SUSPENDED, &processInformation);
    if (!same) show_error(kCouldNotStartTool);
    if (created) {
        tool->process = processInformation.hProcess;
        tool->thread = processInformation.hThread;
        if (!was_created_from(tool->process, byPath)) {
            end_tool_before_it_ran(tool);
            show_error(kCouldNotStartTool);
            created = false;
        }
    }
    if (byPath != platform::kInvalidHandle) platform::CloseHandle(byPath);
    return created;
}

bool let_tool_run(SuspendedTool* tool) {
    if (platform::ResumeThread(tool->thread) == platform::kResumeFailed) {
        end_tool_before_it_ran(tool);
        show_error(kCouldNotStartTool);
        return false;
    }
    let_go_of(tool);
    return true;
}
