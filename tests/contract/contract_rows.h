// The platform layer's contract: for each operation the launcher calls (platform.h), the
// situations that matter and what the system does in each, as one table of rows. The same rows
// run three ways: against the test double in Windows rules and in Wine rules (host tests,
// tests/contract/double_contract_test.cpp), and against platform_win32.cpp under Wine (the
// Windows program tests/win/contract_probe.cpp, run by tests/e2e/platform_contract_test.cpp).
//
// Plain data, compiled into the host tests and into the Windows program alike.
#pragma once

#include <stddef.h>

namespace contract {

// What a row's folder holds before its operation. Names are relative to the row's folder and
// may go one folder down ("d\x"); a target is a name of the row's folder too.
enum StepKind {
    kNoStep,
    kFile,                // a file, "data" in it
    kFolder,              // an empty folder
    kUnixLink,            // a Unix symbolic link to target, made from Linux (Wine only)
    kJunction,            // a junction (a mount point the system marks) to the folder target
    kHardLink,            // a second name for the file target
    kReadOnly,            // the read-only attribute set on the file at name
    kHeld,                // held by the launcher's own open_name_in: no delete sharing
    kHeldSharingNothing,  // held open by someone else, sharing nothing
    kHeldInside,          // a file below the row's folder held by open_file_following_links
    kDeletePending,       // deleted by someone who keeps it open (opened sharing deletion)
    kProgram,             // a program that can be started: the side's own executable, copied
};

struct Step {
    StepKind kind;
    const char* name;
    const char* target = nullptr;
};

// The operation a row makes, on its subject (a name of the row's folder; for the opens that
// follow links, that name's path). Names in angle brackets are made by the runner:
// "<255 a>" and "<256 a>" are that many units of 'a', "<128 e-acute>" 128 units of U+00E9.
enum Operation {
    kOpenFolderFollowingLinks,
    kOpenFileFollowingLinks,
    kOpenFolderIn,
    kOpenNameIn,
    kCreateFolderIn,  // with the launcher's own descriptor
    kCreateFileIn,
    kRenameFolderIn,  // open_folder_in, then rename_in to newName
    kRenameNameIn,    // open_name_in, then rename_in to newName
    kList,            // open_folder_scan (no mask) and read_scan_entry over the row's folder
    kReadFacts,       // open_name_in, then read_file_facts
    kDeleteName,      // open_name_in, then delete_open_name
    kDeleteNameIgnoringReadOnly,
    kSetReadOnly,            // open_name_in, then set_open_file_attributes(read-only)
    kReadOwnFolderSecurity,  // create_folder_in with the launcher's descriptor, then read it back
    kSameFileByPaths,        // subject and newName opened by open_folder_following_links: one file?
    // The row's folder holds subject\c\f: c is held (open_folder_following_links), f opened in it
    // (open_name_in), then someone else moves subject to newName; then f is renamed to g, or
    // deleted, through its handle. "Swapped": a new subject\c\f is made at the old path first.
    kRenameAfterParentMoved,
    kRenameAfterParentSwapped,
    kDeleteAfterParentMoved,
    kDeleteAfterParentSwapped,
    // The subject's path held by open_file_following_links; the subject's (or newName's) path
    // started by CreateProcessW, suspended; then read_process_image_path beside the held file's
    // read_device_path. The process is ended before it ran.
    kStartSuspended,
};

// One situation. The outcome texts are what the runner reports (contract_runner.h says how);
// wine is nullptr where Wine does as Windows does, and a row that exists on one side only has
// "-" on the other.
struct Row {
    const char* name;  // unique: the row's folder and its test's name
    Step steps[4];
    Operation operation;
    const char* subject;
    const char* newName;
    const char* windows;
    const char* wine;
    const char* rule;  // the Windows rule, by [MS-FSA] / [MS-FSCC] section, and Wine's where it differs
};

extern const Row kRows[];
extern const size_t kRowCount;

// The outcome expected under Windows rules or under Wine's; nullptr where the row doesn't exist
// on that side ("-").
const char* expected_outcome(const Row& row, bool wine);

}  // namespace contract
