// A whole run in which one platform call after another fails: for every call of a successful
// run, the run must end by its rule, with the buffer released and no handle left open.
#include <gtest/gtest.h>

#include <map>

#include "launcher/run.h"
#include "double/platform_double.h"
#include "staging_fixture.h"
#include "test_packs.h"

namespace {

void prepare_run() {
    platform_double::reset();
    platform_double::state().config.nativeArchitecture = 9;
    platform_double::add_resource(
        u"PACKX64", make_pack(u"tool.exe", {entry_of(u"a.dll", "library a"), entry_of(u"tool.exe", "main"),
                                            entry_of(u"b.dll", "library b")}));
}

// What a failure of each call leads to: the box shown, or "" where the result is ignored and the
// tool starts all the same.
std::string expected_box(const std::vector<std::string>& calls, size_t failed) {
    static const std::map<std::string, std::string> byCall = {
        {"SetDefaultDllDirectories", ""},
        {"GetNativeSystemInfo", ""},
        {"FindResourceW", "Resource not found! "},
        {"LoadResource", "Could not load resource! "},
        {"SizeofResource", "Could not load resource! "},
        {"GetTempPathW", "Could not use the temporary folder! "},
        {"OpenDirectoryFollowingLinks", "Could not use the temporary folder! "},
        {"GetFinalPathNameByHandleW", "Could not use the temporary folder! "},
        {"wsprintfW", ""},
        {"GetTokenUserSidString", "Could not secure the unpacking folder! "},
        {"CreateDirectoryHeld", "Could not secure the unpacking folder! "},
        {"GetLastError", "Could not secure the unpacking folder! "},
        {"GetFileAttributesByHandle", "The unpacking folder is not a plain folder! "},
        {"FindFirstFileW", ""},  // nothing to delete: the folder is new
        {"HeapAlloc", "Not enough memory to unpack the tool! "},
        {"CreateFileW", "Could not create resource file! "},
        {"WriteFile", "Could not write resource file! "},
        {"HeapFree", ""},
        {"GetCommandLineW", ""},
        {"CreateProcessW", "Could not start the tool! "},
    };
    const std::string& name = calls[failed];
    const std::string previous = failed > 0 ? calls[failed - 1] : "";
    if (name == "GetFinalPathNameByHandleW" && previous != "OpenDirectoryFollowingLinks") {
        return "The unpacking folder is not a plain folder! ";  // the staging folder's, not the temporary one's
    }
    if (name == "GetFileAttributesW") {
        // The staging folder's path: a folder that isn't there is made; after the handle's check,
        // the path must be a plain folder too. (An entry's path is looked at only when its
        // creation finds the name taken, which a fresh folder never does.)
        return previous == "GetFileAttributesByHandle" ? "The unpacking folder is not a plain folder! " : "";
    }
    if (name == "CloseHandle") {
        // An entry's file (right after its write) must close; the other handles are released only.
        return previous == "WriteFile" ? "Could not write resource file! " : "";
    }
    return byCall.at(name);
}

}  // namespace

TEST(EveryCallFailing, EndsTheRunByItsRule) {
    prepare_run();
    ASSERT_EQ(run_launcher(), 0);
    ASSERT_TRUE(platform_double::state().boxes.empty());
    const std::vector<std::string> calls = platform_double::state().calls;

    for (size_t failed = 0; failed < calls.size(); ++failed) {
        if (calls[failed] == "MessageBoxW") continue;  // a successful run shows none
        prepare_run();
        platform_double::state().config.failCall = failed + 1;
        ASSERT_EQ(run_launcher(), 0);
        const platform_double::State& state = platform_double::state();
        SCOPED_TRACE("call " + std::to_string(failed + 1) + ": " + calls[failed]);
        ASSERT_TRUE(state.failedOnPurpose);

        std::string box = expected_box(calls, failed);
        bool toolStarted = !state.processes.empty() && box.empty();
        if (box.empty()) {
            EXPECT_TRUE(state.boxes.empty());
            EXPECT_TRUE(toolStarted);
        } else {
            ASSERT_EQ(state.boxes.size(), 1u);
            EXPECT_EQ(narrow(state.boxes[0].text), box + kContact);
            EXPECT_FALSE(toolStarted);
        }
        EXPECT_EQ(state.heapAllocations, state.heapReleases);
        EXPECT_EQ(state.openHandles, 0u);
    }
}
