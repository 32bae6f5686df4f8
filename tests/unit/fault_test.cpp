// A whole run in which one platform call after another fails: for every call of a successful
// run, the run must end by its rule, with the buffer released and no handle left open.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "run/run.h"
#include "double/platform_double.h"
#include "staging_fixture.h"
#include "test_packs.h"

namespace {

void prepare_run() {
    platform_double::reset();
    platform_double::state().config.nativeArchitecture = platform::PROCESSOR_ARCHITECTURE_AMD64;
    platform_double::add_resource(
        u"PACKX64", make_pack(u"tool.exe", {entry_of(u"a.dll", "library a"), entry_of(u"tool.exe", "main"),
                                            entry_of(u"b.dll", "library b")}));
}

// What a failure of each call leads to: the box shown, or "" where the result is ignored and the
// tool starts all the same. Some calls are made at several steps, told apart by where the step
// lies among the run's calls: the temporary folder's hold comes before the staging folder is
// made, its check before its listing, the start after the buffer's release, and the listing of
// what earlier runs set aside after the start.
std::string expected_box(const std::vector<std::string>& calls, size_t failed) {
    static const std::map<std::string, std::string> byCall = {
        {"bind_system_functions", "This Windows lacks a function the launcher needs! "},
        {"restrict_library_search", ""},
        {"GetNativeSystemInfo", ""},
        {"FindResourceW", "Resource not found! "},
        {"LoadResource", "Could not load resource! "},
        {"SizeofResource", "Could not load resource! "},
        {"GetTempPathW", "Could not use the temporary folder! "},
        {"open_folder_following_links", "Could not use the temporary folder! "},
        {"wsprintfW", ""},
        {"read_volume_facts", "The temporary folder's drive can't keep files safe! "},
        {"read_path_facts", "The temporary folder's drive can't keep files safe! "},
        {"runs_under_wine", ""},
        // Nothing at the staging folder's name can be told from a folder that can't be opened.
        {"open_folder_in", "Could not secure the unpacking folder! "},
        {"create_folder_in", "Could not secure the unpacking folder! "},
        {"allocate_buffer", "Not enough memory to unpack the tool! "},
        {"create_file_in", "Could not create resource file! "},
        {"WriteFile", "Could not write resource file! "},
        {"release_buffer", ""},
        {"open_name_in", "Could not start the tool! "},
        {"open_file_following_links", "Could not start the tool! "},
        {"GetCommandLineW", ""},
        {"CreateProcessW", "Could not start the tool! "},
        // The created process's image not seen to be the file checked: ended before it ran.
        {"read_process_image_path", "Could not start the tool! "},
        {"read_device_path", "Could not start the tool! "},
        {"ResumeThread", "Could not start the tool! "},
        {"close_folder_scan", ""},
    };
    auto first = [&](const char* name) {
        return static_cast<size_t>(std::find(calls.begin(), calls.end(), name) - calls.begin());
    };
    const size_t made = first("create_folder_in");
    const size_t listed =
        static_cast<size_t>(std::find(calls.begin() + made, calls.end(), "open_folder_scan") - calls.begin());
    const std::string& name = calls[failed];
    const std::string previous = failed > 0 ? calls[failed - 1] : "";
    if (name == "read_file_facts" || name == "read_final_path" || name == "read_facts_on_volume") {
        if (failed < made) return "Could not use the temporary folder! ";
        if (failed < listed) return "The unpacking folder is not a plain folder! ";
        return "Could not start the tool! ";
    }
    if (name == "read_user_sid" || name == "read_folder_security") {
        // First for the temporary folder's owner; then for the staging folder's descriptor.
        return failed == first(name.c_str()) ? "The temporary folder is not the user's own! "
                                             : "Could not secure the unpacking folder! ";
    }
    // The temporary folder's listing, for set-aside folders, comes once the tool runs: none to
    // remove. The new folder's: a listing that fails might have left an old library out.
    const size_t resumed = first("ResumeThread");
    if (name == "open_folder_scan" || name == "read_scan_entry") {
        return failed > resumed ? "" : "Could not remove the tool's old files! ";
    }
    if (name == "GetLastError") {
        if (previous == "open_folder_in") return "Could not secure the unpacking folder! ";
        return previous == "read_scan_entry" && failed < resumed ? "Could not remove the tool's old files! " : "";
    }
    if (name == "CloseHandle") {
        // An entry's file (right after its write) must close; the other handles are released only.
        return previous == "WriteFile" ? "Could not write resource file! " : "";
    }
    return byCall.at(name);
}

// A tool created suspended either ran (the run started it) or was ended before it ran (the run
// stopped after its creation): none is left waiting.
void expect_no_tool_left_suspended(const platform_double::State& state) {
    for (const platform_double::ProcessStart& created : state.created)
        EXPECT_TRUE(created.ran != created.ended) << "ran " << created.ran << ", ended " << created.ended;
    if (!state.boxes.empty()) {
        EXPECT_TRUE(state.processes.empty()) << "a tool ran beside a box";
    }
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
        int exitCode = run_launcher();
        const platform_double::State& state = platform_double::state();
        SCOPED_TRACE("call " + std::to_string(failed + 1) + ": " + calls[failed]);
        ASSERT_TRUE(state.failedOnPurpose);

        std::string box = expected_box(calls, failed);
        bool toolStarted = !state.processes.empty() && box.empty();
        if (box.empty()) {
            EXPECT_TRUE(state.boxes.empty());
            EXPECT_TRUE(toolStarted);
            EXPECT_EQ(exitCode, 0);
        } else {
            ASSERT_EQ(state.boxes.size(), 1u);
            EXPECT_EQ(narrow(state.boxes[0].text), box + kContact);
            EXPECT_FALSE(toolStarted);
            EXPECT_EQ(exitCode, exit_code_of(box));
        }
        EXPECT_EQ(state.heapAllocations, state.heapReleases);
        EXPECT_EQ(state.openHandles, 0u);
        expect_no_tool_left_suspended(state);
    }
}

namespace {

const std::u16string kOutsideFile = u"C:\\Users\\u\\Documents\\thesis.doc";

// A staging folder an earlier run or the user left: old executables and libraries, a read-only
// library, a folder named like a library, a hard link to a read-only file of the user's
// elsewhere, and a link (one Wine would show as plain) to that file.
void add_old_files() {
    platform_double::add_folder(u"C:\\Users\\u");
    platform_double::add_folder(u"C:\\Users\\u\\Documents");
    platform_double::add_file(kOutsideFile, "years of work");
    platform_double::state().files[kOutsideFile].attributes = platform::FILE_ATTRIBUTE_READONLY;
    platform_double::add_file(in_staging(u"old.exe"), "stale");
    platform_double::add_file(in_staging(u"readonly.dll"), "stale");
    platform_double::state().files[in_staging(u"readonly.dll")].attributes = platform::FILE_ATTRIBUTE_READONLY;
    platform_double::add_folder(in_staging(u"cache.dll"));
    platform_double::add_file(in_staging(u"cache.dll\\inner.bin"), "stale");
    platform_double::add_hard_link(in_staging(u"linked.dll"), kOutsideFile);
    platform_double::add_file(in_staging(u"settings.ini"), "the tool's");
}

struct OldFolderCase {
    const char* what;
    void (*plant)();
    bool replaced;
};

}  // namespace

// The same sweep over a folder that is there already, the launcher's own (cleared) or the
// user's (replaced), so that every call of the clearing, the setting aside and the removal fails
// once: the run either starts the tool beside nothing old, or stops with one box and its exit
// code; nothing outside is touched, and the user's folder is either set aside whole or left whole.
TEST(EveryCallFailing, OverAnOldFolderLeavesNothingOldBesideTheToolAndLosesNothingBeforeTheRename) {
    const OldFolderCase cases[] = {
        {"the launcher's own folder", [] { add_own_staging_folder(); }, false},
        {"the user's folder",
         [] {
             add_users_staging_folder();
             platform_double::add_link(in_staging(u"notes.txt"), kOutsideFile, false, false);
             // A read-only file's name can't be deleted alone: its attribute is cleared first.
             platform_double::state().config.noReadOnlyNameDeletion = true;
         },
         true},
    };
    std::set<std::string> seen;
    for (const OldFolderCase& c : cases) {
        auto prepare = [&] {
            prepare_run();
            c.plant();
            add_old_files();
        };
        prepare();
        const std::map<std::u16string, platform_double::File> before = platform_double::state().files;
        ASSERT_EQ(run_launcher(), 0) << c.what;
        ASSERT_TRUE(platform_double::state().boxes.empty()) << c.what << ": " << only_box();
        const std::vector<std::string> calls = platform_double::state().calls;
        seen.insert(calls.begin(), calls.end());

        for (size_t failed = 0; failed < calls.size(); ++failed) {
            prepare();
            platform_double::state().config.failCall = failed + 1;
            int exitCode = run_launcher();
            const platform_double::State& state = platform_double::state();
            SCOPED_TRACE(std::string(c.what) + ", call " + std::to_string(failed + 1) + ": " + calls[failed]);
            ASSERT_TRUE(platform_double::has_file(kOutsideFile));
            EXPECT_EQ(platform_double::file_bytes(kOutsideFile), "years of work");
            EXPECT_EQ(state.files.at(kOutsideFile).attributes, platform::FILE_ATTRIBUTE_READONLY);
            EXPECT_EQ(state.heapAllocations, state.heapReleases);
            EXPECT_EQ(state.openHandles, 0u);
            expect_no_tool_left_suspended(state);
            if (!state.boxes.empty()) {
                ASSERT_EQ(state.boxes.size(), 1u);
                EXPECT_EQ(exitCode, exit_code_of(narrow(state.boxes[0].text)));
                EXPECT_NE(exitCode, 0);
            } else {
                EXPECT_EQ(state.processes.size(), 1u);
                EXPECT_EQ(exitCode, 0);
                for (const char16_t* old : {u"old.exe", u"readonly.dll", u"cache.dll", u"linked.dll"})
                    EXPECT_FALSE(platform_double::has_file(in_staging(old))) << narrow(old);
            }
            if (!c.replaced && platform_double::renames().empty()) {  // its descriptor read, it is used as found
                EXPECT_TRUE(platform_double::has_file(in_staging(u"settings.ini")));
            } else if (platform_double::renames().empty()) {
                for (const auto& entry : before)
                    EXPECT_TRUE(platform_double::has_file(entry.first)) << narrow(entry.first);
            }
        }
    }
    // Between them, the two runs make every call of the clearing, the setting aside and the removal.
    for (const char* call : {"rename_in", "open_name_in", "open_folder_in", "read_file_facts", "read_final_path",
                             "delete_open_name", "set_open_file_attributes", "read_folder_security", "open_folder_scan",
                             "read_scan_entry", "read_facts_on_volume", "open_folder_following_links"})
        EXPECT_EQ(seen.count(call), 1u) << call;
}
