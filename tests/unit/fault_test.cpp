// A whole run in which one platform call after another fails: for every call of a successful
// run, the run must end by its rule, with the buffer released and no handle left open.
#include <gtest/gtest.h>

#include <map>

#include "launcher/staging.h"
#include "platform/platform_double.h"
#include "test_packs.h"

namespace {

const std::string kContact = "Please contact us at support@example.com";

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
        {"GetTempPathW", "Could not use the temporary folder! "},
        {"wsprintfW", ""},
        {"CreateDirectoryW", "Could not secure the unpacking folder! "},  // the folder is new: it isn't there
        {"OpenDirectoryNoFollow", "Could not secure the unpacking folder! "},
        {"GetFileAttributesByHandle", "The unpacking folder is not a plain folder! "},
        {"GetTokenUserSidString", "Could not secure the unpacking folder! "},
        {"SetSecurityFromSddl", "Could not secure the unpacking folder! "},
        {"SHFileOperationW", ""},
        {"FindResourceW", "Resource not found! "},
        {"LoadResource", "Could not load resource! "},
        {"SizeofResource", "Could not load resource! "},
        {"HeapAlloc", "Not enough memory to unpack the tool! "},
        {"GetFileAttributesW", ""},
        {"CreateFileW", "Could not create resource file! "},
        {"WriteFile", "Could not write resource file! "},
        {"HeapFree", ""},
        {"GetCommandLineW", ""},
        {"CreateProcessW", "Could not start the tool! "},
    };
    const std::string& name = calls[failed];
    const std::string previous = failed > 0 ? calls[failed - 1] : "";
    if (name == "GetFileAttributesW" && previous == "GetFileAttributesByHandle") {
        return "The unpacking folder is not a plain folder! ";  // the folder's path, not an entry's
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
            EXPECT_EQ(std::string(state.boxes[0].text.begin(), state.boxes[0].text.end()), box + kContact);
            EXPECT_FALSE(toolStarted);
        }
        EXPECT_EQ(state.heapAllocations, state.heapReleases);
        EXPECT_EQ(state.openHandles, 0u);
    }
}
