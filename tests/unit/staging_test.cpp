// Whole runs over the platform double: the order of the run, the temporary directory, and the
// staging folder in every state a run can find it in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "build_settings.h"
#include "run/run.h"
#include "staging/staging_folder.h"
#include "staging/temp_folder.h"
#include "double/platform_double.h"
#include "staging_fixture.h"
#include "test_packs.h"

namespace {

const std::u16string kOwnSddl = u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;S-1-5-21-1-2-3-1001)";
const std::u16string kOutside = u"C:\\Users\\u\\Documents";

class LauncherRun : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_double::reset();
        platform_double::add_resource(u"PACKX64", make_pack(u"tool.exe", {entry_of(u"tool.exe", "x64 tool")}));
        platform_double::add_resource(u"PACKX86", make_pack(u"tool.exe", {entry_of(u"tool.exe", "x86 tool")}));
        // A folder of the user's outside the staging folder, which no run may touch.
        platform_double::add_folder(u"C:\\Users\\u");
        platform_double::add_folder(kOutside);
        platform_double::add_file(kOutside + u"\\thesis.doc", "years of work");
        platform_double::add_file(kOutside + u"\\setup.exe", "the user's program");
    }

    void run() { exitCode = run_launcher(); }

    size_t position(const char* call) {
        return std::find(state.calls.begin(), state.calls.end(), call) - state.calls.begin();
    }

    void expect_outside_untouched() {
        EXPECT_EQ(platform_double::file_bytes(kOutside + u"\\thesis.doc"), "years of work");
        EXPECT_EQ(platform_double::file_bytes(kOutside + u"\\setup.exe"), "the user's program");
    }

    void expect_stopped_with(const std::string& text) {
        EXPECT_EQ(only_box(), text + kContact);
        EXPECT_EQ(exitCode, exit_code_of(text));
        EXPECT_TRUE(platform_double::created_files().empty()) << "nothing written";
        EXPECT_TRUE(state.processes.empty());
        EXPECT_EQ(state.openHandles, 0u);
        expect_outside_untouched();
    }

    void expect_tool_started() {
        EXPECT_TRUE(state.boxes.empty()) << only_box();
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(platform_double::file_bytes(in_staging(u"tool.exe")), "x86 tool");
        EXPECT_EQ(state.processes.size(), 1u);
        EXPECT_EQ(state.openHandles, 0u);
        expect_outside_untouched();
    }

    // The staging folder was set aside whole and a folder of the launcher's own made in its place.
    void expect_replaced() {
        ASSERT_EQ(platform_double::renames().size(), 1u);
        EXPECT_EQ(platform_double::renames()[0].first, platform_double::staging_folder());
        EXPECT_EQ(platform_double::renames()[0].second, platform_double::staging_folder() + u".old-1");
        EXPECT_EQ(state.files.at(platform_double::staging_folder()).sddl, kOwnSddl);
        EXPECT_EQ(platform_double::made_folders(), std::vector<std::u16string>{platform_double::staging_folder()});
    }

    platform_double::State& state = platform_double::state();
    int exitCode = -1;
};

}  // namespace

TEST(ResourceName, FollowsTheNativeArchitecture) {
    struct Case {
        uint16_t architecture;
        const char16_t* name;
    } cases[] = {{platform::PROCESSOR_ARCHITECTURE_AMD64, u"packx64"},
                 {0, u"packx86"},
                 {5, u"packx86"},
                 {6, u"packx86"},
                 {12, u"packx86"},
                 {0xFFFF, u"packx86"}};
    for (const Case& c : cases) EXPECT_EQ(std::u16string(resource_name_for(c.architecture)), c.name) << c.architecture;
}

TEST_F(LauncherRun, AFirstRunMakesTheFolderWithItsDescriptorThenExtractsTheNativePack) {
    state.config.nativeArchitecture = platform::PROCESSOR_ARCHITECTURE_AMD64;
    run();
    EXPECT_TRUE(state.boxes.empty());
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"tool.exe")), "x64 tool");
    const platform_double::File& folder = state.files.at(platform_double::staging_folder());
    EXPECT_EQ(folder.sddl, kOwnSddl) << "given when the folder is made, not after";
    EXPECT_EQ(platform_double::made_folders(), std::vector<std::u16string>{platform_double::staging_folder()})
        << "made once, with its descriptor, and never secured afterwards";
    ASSERT_EQ(state.processes.size(), 1u);
    EXPECT_EQ(state.processes[0].commandLine, u"\"" + in_staging(u"tool.exe") + u"\" ");
    EXPECT_EQ(state.openHandles, 0u);
}

TEST_F(LauncherRun, ChecksThePackBeforeTouchingTheDiskAndRestrictsLibrariesFirst) {
    run();
    EXPECT_EQ(state.calls.at(0), "bind_system_functions");
    EXPECT_EQ(state.calls.at(1), "restrict_library_search");
    EXPECT_LT(position("SizeofResource"), position("GetTempPathW"));
    EXPECT_LT(position("GetTempPathW"), position("create_folder_in"));
    EXPECT_LT(position("create_folder_in"), position("create_file_in"));
    expect_tool_started();

    SetUp();
    platform_double::add_resource(u"PACKX86", make_pack(u"tool.exe", {entry_of(u"nul .txt", "x")}));
    add_users_staging_folder();
    platform_double::add_file(in_staging(u"old.dll"));
    run();
    expect_stopped_with("Could not load resource! ");
    EXPECT_EQ(position("GetTempPathW"), state.calls.size()) << "not even the temporary directory asked for";
    EXPECT_TRUE(platform_double::has_file(in_staging(u"old.dll")));
}

TEST_F(LauncherRun, AMissingSystemFunctionStopsTheRunBeforeAnything) {
    state.config.systemFunctionMissing = true;
    run();
    expect_stopped_with("This Windows lacks a function the launcher needs! ");
    EXPECT_EQ(state.calls.size(), 2u) << "the binding, the box and nothing else: " << state.calls.back();
}

TEST_F(LauncherRun, RunsOnWhereTheLibrarySearchCannotBeRestricted) {
    state.config.setDllDirectoriesMissing = true;
    run();
    expect_tool_started();
}

// A temporary folder "C:\<units>\" gives a staging folder path of units + 4 + the name's units, and
// the longest set-aside name adds kSetAsideTailUnits to it: at most 1,023 units fit.
const size_t kNameUnits = std::u16string(kStagingFolderName).size();
const size_t kLongestFittingUnits = 1019 - kNameUnits - kSetAsideTailUnits;

TEST_F(LauncherRun, AnUnusableTemporaryFolderStopsTheRunBeforeAnything) {
    struct Case {
        const char* what;
        std::u16string tempPath;
        std::optional<uint32_t> result;
    } cases[] = {
        {"GetTempPathW fails", u"", 0u},
        {"no backslash at the end", u"C:\\Temp", std::nullopt},
        {"result larger than the buffer", u"C:\\Temp\\", 40000u},
        {"a folder that isn't there", u"C:\\Gone\\", std::nullopt},
        {"staging folder path cut", u"C:\\" + std::u16string(1010, u't') + u"\\", std::nullopt},
        {"set-aside name cut", u"C:\\" + std::u16string(kLongestFittingUnits + 1, u't') + u"\\", std::nullopt},
    };
    for (const Case& c : cases) {
        SetUp();
        platform_double::use_temp_path(c.tempPath);
        if (c.tempPath == u"C:\\Gone\\") state.files.erase(u"C:\\Gone");
        state.config.tempPathResult = c.result;
        run();
        SCOPED_TRACE(c.what);
        expect_stopped_with("Could not use the temporary folder! ");
        EXPECT_EQ(position("create_folder_in"), state.calls.size()) << "no folder made";
    }
}

TEST_F(LauncherRun, TheLongestTemporaryFolderThatFitsStopsAtTheMainExecutablesPath) {
    platform_double::use_temp_path(u"C:\\" + std::u16string(kLongestFittingUnits, u't') + u"\\");
    run();
    // The main executable's path can't be held in 259 units there: refused before any folder.
    expect_stopped_with("Could not create resource file! ");
    EXPECT_EQ(position("create_folder_in"), state.calls.size());
}

// The user's environment names the temporary directory and may lead through a link: the link is
// resolved once, and the staging folder is made where it really leads.
TEST_F(LauncherRun, ATemporaryDirectoryReachedThroughALinkIsUsedWhereItReallyIs) {
    platform_double::add_folder(u"D:");
    platform_double::add_folder(u"D:\\Temp");
    platform_double::add_link(u"C:\\Users\\u\\AppData\\Local\\Temp", u"D:\\Temp", true);
    run();
    EXPECT_TRUE(state.boxes.empty());
    const std::u16string tool = u"D:\\Temp\\" + std::u16string(kStagingFolderName) + u"\\tool.exe";
    EXPECT_EQ(platform_double::file_bytes(tool), "x86 tool");
    ASSERT_EQ(state.processes.size(), 1u);
    EXPECT_EQ(state.processes[0].commandLine, u"\"" + tool + u"\" ");
}

// Whatever takes the staging name and isn't a folder of the launcher's own is opened as the name
// itself and set aside, so that nothing a user plants there stops every run: a file, a link the
// system marks, a junction, a folder whose list shuts Administrators out (opened for DELETE
// alone). Only a name that can't be told from what it leads to stays, and stops the run.
TEST_F(LauncherRun, WhatTakesTheStagingNameIsSetAsideAsTheNameItself) {
    const std::u16string staging = platform_double::staging_folder(), aside = staging + u".old-1";
    struct Case {
        const char* what;
        std::function<void()> plant;
        bool asideStays;  // what was set aside can't be removed, and waits for a later run
    } cases[] = {
        {"a file", [] { platform_double::add_file(platform_double::staging_folder(), "in the way"); }, false},
        {"a junction to a folder of the user's",
         [] { platform_double::add_link(platform_double::staging_folder(), kOutside, true); }, false},
        {"a marked link to a file of the user's",
         [] { platform_double::add_link(platform_double::staging_folder(), kOutside + u"\\thesis.doc", false); },
         false},
        {"a folder whose list shuts Administrators out",
         [&] {
             add_users_staging_folder();
             platform_double::add_file(in_staging(u"version.dll"), "planted");
             state.files[staging].deniesAdministrators = true;
         },
         true},
    };
    for (const Case& c : cases) {
        SetUp();
        c.plant();
        run();
        SCOPED_TRACE(c.what);
        expect_tool_started();
        expect_replaced();
        EXPECT_EQ(platform_double::has_file(aside), c.asideStays);
        EXPECT_TRUE(platform_double::has_file(kOutside)) << "a link goes as a link";
    }
}

TEST_F(LauncherRun, ANameThatCannotBeToldFromWhatItLeadsToStopsTheRun) {
    for (bool toFolder : {true, false}) {
        SetUp();
        SCOPED_TRACE(toFolder ? "a link to a folder" : "a link to a file");
        platform_double::add_link(platform_double::staging_folder(), toFolder ? kOutside : kOutside + u"\\thesis.doc",
                                  toFolder);
        state.files[platform_double::staging_folder()].opensAsTarget = true;
        run();
        expect_stopped_with("The unpacking folder is not a plain folder! ");
        EXPECT_TRUE(platform_double::removed_paths().empty());
        EXPECT_TRUE(platform_double::renames().empty()) << "a rename would move what it leads to";
    }
}

// No open waits on someone's oplock: the name is left for a later run, which it doesn't stop.
TEST_F(LauncherRun, AnOplockIsNeverWaitedOn) {
    const std::u16string staging = platform_double::staging_folder();
    platform_double::add_file(staging, "in the way");
    state.files[staging].oplocked = true;
    run();
    expect_stopped_with("Could not secure the unpacking folder! ");
    EXPECT_TRUE(platform_double::renames().empty());
    state.files[staging].oplocked = false;  // released since
    state.boxes.clear();
    run();
    expect_tool_started();

    // An old set-aside name under an oplock stays, and the run goes on.
    SetUp();
    platform_double::add_file(staging + u".old-1", "held");
    state.files[staging + u".old-1"].oplocked = true;
    add_users_staging_folder();
    run();
    expect_tool_started();
    EXPECT_TRUE(platform_double::has_file(staging + u".old-1"));
    ASSERT_EQ(platform_double::renames().size(), 1u);
    EXPECT_EQ(platform_double::renames()[0].second, staging + u".old-2");
}

TEST_F(LauncherRun, TheLaunchersOwnFolderKeepsWhatIsNeitherAnExecutableNorALibrary) {
    add_own_staging_folder();
    platform_double::add_file(in_staging(u"old.exe"), "stale");
    platform_double::add_file(in_staging(u"OLD.DLL"), "stale");
    platform_double::add_file(in_staging(u"settings.ini"), "kept");
    // Their 8.3 short names (SCAN~1.EXE, CACHE~1.DLL) match "*.exe" and "*.dll": the long names don't.
    platform_double::add_file(in_staging(u"scan.executive"), "kept");
    platform_double::add_file(in_staging(u"cache.dllcache"), "kept");
    run();
    expect_tool_started();
    EXPECT_FALSE(platform_double::has_file(in_staging(u"old.exe")));
    EXPECT_FALSE(platform_double::has_file(in_staging(u"OLD.DLL")));
    for (const char16_t* kept : {u"settings.ini", u"scan.executive", u"cache.dllcache"})
        EXPECT_EQ(platform_double::file_bytes(in_staging(kept)), "kept") << narrow(kept);
    EXPECT_EQ(state.files.at(platform_double::staging_folder()).sddl, kOwnSddl)
        << "its descriptor is already the launcher's";
    EXPECT_TRUE(platform_double::made_folders().empty()) << "used as it is";
    EXPECT_TRUE(platform_double::renames().empty());
}

// Named like what the launcher deletes, a link is deleted as a link: what it points at stays.
TEST_F(LauncherRun, LinksNamedLikeExecutablesAreRemovedAsLinks) {
    add_own_staging_folder();
    platform_double::add_link(in_staging(u"x.exe"), kOutside, true);
    platform_double::add_link(in_staging(u"y.dll"), kOutside + u"\\thesis.doc", false);
    platform_double::add_folder(in_staging(u"z.dll"));
    platform_double::add_link(in_staging(u"z.dll\\inner.exe"), kOutside, true);
    run();
    expect_tool_started();
    EXPECT_FALSE(platform_double::has_file(in_staging(u"x.exe")));
    EXPECT_FALSE(platform_double::has_file(in_staging(u"y.dll")));
    EXPECT_FALSE(platform_double::has_file(in_staging(u"z.dll")));
    EXPECT_TRUE(platform_double::has_file(kOutside));
}

// Each old executable or library must be gone before anything is written: one that stays, or
// whose deletion reports success while its name stays (a file held open with delete sharing on
// Windows; under Wine, a deletion whose failure is dropped at close), would be loaded by the tool.
TEST_F(LauncherRun, AnOldLibraryThatStaysStopsTheRunBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::function<void(platform_double::File&)> hold;
    } cases[] = {
        {"held open without delete sharing", [](platform_double::File& file) { file.locked = true; }},
        {"deleted, but still there", [](platform_double::File& file) { file.deletionLeavesName = true; }},
    };
    for (const Case& c : cases) {
        SetUp();
        add_own_staging_folder();
        platform_double::add_file(in_staging(u"version.dll"), "planted");
        c.hold(state.files[in_staging(u"version.dll")]);
        run();
        SCOPED_TRACE(c.what);
        expect_stopped_with("Could not remove the tool's old files! ");
        EXPECT_TRUE(platform_double::has_file(in_staging(u"version.dll")));
    }
}

// The read-only attribute belongs to the file, so clearing it on a hard link would change the
// file elsewhere: the name goes with the attribute untouched, or, where the system can't do
// that, stays and stops the run. A read-only file with no other name is cleared and goes.
TEST_F(LauncherRun, AReadOnlyHardLinkIsRemovedAsANameAndTheFileElsewhereKeepsItsAttribute) {
    const std::u16string outside = kOutside + u"\\setup.exe";
    struct Case {
        const char* what;
        bool nameDeletionOfReadOnly;
        bool started;
    } cases[] = {
        {"where a read-only name can be deleted", true, true},
        {"where it can't", false, false},
    };
    for (const Case& c : cases) {
        SetUp();
        add_own_staging_folder();
        state.files[outside].attributes = platform::FILE_ATTRIBUTE_READONLY;
        platform_double::add_hard_link(in_staging(u"linked.dll"), outside);
        platform_double::add_file(in_staging(u"single.dll"), "stale");
        state.files[in_staging(u"single.dll")].attributes = platform::FILE_ATTRIBUTE_READONLY;
        state.config.noReadOnlyNameDeletion = !c.nameDeletionOfReadOnly;
        run();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(state.files.at(outside).attributes, platform::FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(platform_double::file_bytes(outside), "the user's program");
        EXPECT_FALSE(platform_double::has_file(in_staging(u"single.dll")));
        if (c.started) {
            expect_tool_started();
            EXPECT_FALSE(platform_double::has_file(in_staging(u"linked.dll")));
            EXPECT_EQ(state.attributeChanges, 0u) << "nothing had its attributes changed";
        } else {
            expect_stopped_with("Could not remove the tool's old files! ");
            EXPECT_TRUE(platform_double::has_file(in_staging(u"linked.dll")));
            EXPECT_EQ(state.attributeChanges, 1u) << "only single.dll's, which has no other name";
        }
    }
}

// Wine shows a Unix link as a plain file or folder, and removing it would remove what it leads
// to. Opened, such a name is at another final path: it is left alone and the run stops.
TEST_F(LauncherRun, ALinkTheSystemShowsAsPlainIsNeverRemovedThrough) {
    struct Case {
        const char* what;
        std::u16string target;
        bool toFolder;
    } cases[] = {
        {"to a file", kOutside + u"\\setup.exe", false},
        {"to a folder", kOutside, true},
    };
    for (const Case& c : cases) {
        SetUp();
        add_own_staging_folder();
        platform_double::add_folder(u"C:\\Users\\u\\Empty");
        platform_double::add_link(in_staging(u"old.dll"), c.toFolder ? u"C:\\Users\\u\\Empty" : c.target, c.toFolder,
                                  false);
        run();
        SCOPED_TRACE(c.what);
        expect_stopped_with("Could not remove the tool's old files! ");
        EXPECT_TRUE(platform_double::has_file(u"C:\\Users\\u\\Empty")) << "an empty folder it leads to stays too";
        EXPECT_TRUE(platform_double::has_file(in_staging(u"old.dll")));
    }
}

// Only the launcher's own folder is used as found. Every other folder at the staging path may
// hold anything planted: it is set aside whole and a folder of the launcher's own takes its place.
TEST_F(LauncherRun, EveryFolderButTheLaunchersOwnIsReplaced) {
    const std::u16string admins = u"S-1-5-32-544";
    struct Case {
        const char* what;
        std::function<void()> make;
        bool replaced;
    } cases[] = {
        {"the launcher's own", [] { add_own_staging_folder(); }, false},
        // What an elevated process leaves: owned by Administrators, its access list inherited.
        {"made elevated, with an inherited access list",
         [&] {
             add_users_staging_folder();
             state.files[platform_double::staging_folder()].ownerSid = admins;
         },
         true},
        {"owned by Administrators, open to everyone",
         [&] {
             add_users_staging_folder();
             state.files[platform_double::staging_folder()].sddl =
                 u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)";
         },
         true},
        {"the user's", [] { add_users_staging_folder(); }, true},
        {"another account's",
         [&] {
             add_users_staging_folder();
             state.files[platform_double::staging_folder()].ownerSid = u"S-1-5-21-9-9-9-2002";
         },
         true},
        // Wine keeps no descriptors: no folder there can be shown to be the launcher's own, not
        // even one it made. (On Windows such a volume is refused before anything: temp_volume_test.)
        {"under Wine, which keeps no descriptors",
         [&] {
             add_own_staging_folder();
             state.config.wine = true;
         },
         true},
    };
    for (const Case& c : cases) {
        SetUp();
        c.make();
        platform_double::add_file(in_staging(u"tool.exe.manifest"), "<assembly> naming a private assembly");
        platform_double::add_folder(in_staging(u"tool.exe.local"));
        platform_double::add_file(in_staging(u"tool.exe.local\\core.dll"), "planted");
        platform_double::add_file(in_staging(u"readonly.dat"), "planted");
        state.files[in_staging(u"readonly.dat")].attributes = platform::FILE_ATTRIBUTE_READONLY;
        platform_double::add_link(in_staging(u"docs"), kOutside, true);
        platform_double::add_file(in_staging(u"settings.ini"), "the tool's");
        run();
        SCOPED_TRACE(c.what);
        expect_tool_started();
        EXPECT_EQ(state.files.at(platform_double::staging_folder()).sddl, kOwnSddl);
        if (c.replaced) {
            expect_replaced();
            for (const char16_t* planted : {u"tool.exe.manifest", u"tool.exe.local", u"readonly.dat", u"docs"})
                EXPECT_FALSE(platform_double::has_file(in_staging(planted))) << narrow(planted);
            EXPECT_FALSE(platform_double::has_file(in_staging(u"settings.ini"))) << "nothing of it is kept";
            // Under Wine the link can't be told from what it leads to, and stays aside with its folder.
            EXPECT_EQ(platform_double::has_file(platform_double::staging_folder() + u".old-1"), state.config.wine)
                << "what was set aside is removed";
        } else {
            EXPECT_TRUE(platform_double::renames().empty());
            EXPECT_TRUE(platform_double::made_folders().empty());
            EXPECT_EQ(platform_double::file_bytes(in_staging(u"settings.ini")), "the tool's");
        }
    }
}

// Replacing loses nothing while the run can still stop and never leaves a state in which every
// later run stops: the folder is set aside in one rename (refused on Windows while anything in it
// is open: then nothing is removed), and what can't be removed of it stays aside and is tried
// again by later runs, which it never stops.
TEST_F(LauncherRun, ReplacingTheUsersFolderLosesNothingAndNeverBlocksALaterRun) {
    const std::u16string aside = platform_double::staging_folder() + u".old-1";
    std::u16string deep = platform_double::staging_folder();
    SetUp();
    add_users_staging_folder();
    platform_double::add_file(in_staging(u"version.dll"), "planted");
    for (int depth = 0; depth < 17; ++depth) platform_double::add_folder(deep += u"\\d");
    run();
    expect_tool_started();
    expect_replaced();
    EXPECT_FALSE(platform_double::has_file(aside + u"\\version.dll"));
    EXPECT_TRUE(platform_double::has_file(aside + u"\\d")) << "the branch too deep to remove stays aside";
    EXPECT_FALSE(platform_double::has_file(in_staging(u"version.dll")));
    for (int later = 0; later < 2; ++later) {  // the folder is the launcher's own now
        state.boxes.clear(), state.processes.clear(), state.changes.clear();
        run();
        expect_tool_started();
        EXPECT_TRUE(platform_double::renames().empty());
        EXPECT_TRUE(platform_double::has_file(aside + u"\\d"));
    }

    SetUp();
    add_users_staging_folder();
    platform_double::add_file(in_staging(u"version.dll"), "planted");
    platform_double::add_file(in_staging(u"notes.txt"), "the user's");
    state.files[in_staging(u"version.dll")].locked = true;  // held open: the rename is refused
    run();
    expect_stopped_with("Could not remove the tool's old files! ");
    EXPECT_TRUE(platform_double::removed_paths().empty()) << "nothing removed";
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"notes.txt")), "the user's");
    state.files[in_staging(u"version.dll")].locked = false;  // closed since
    state.boxes.clear();
    run();
    expect_tool_started();
    expect_replaced();

    // What an earlier replacement couldn't remove takes its slot; the next one is used.
    SetUp();
    platform_double::add_folder(aside);
    platform_double::add_file(aside + u"\\held.dll", "held");
    state.files[aside + u"\\held.dll"].locked = true;
    add_users_staging_folder();
    run();
    expect_tool_started();
    ASSERT_EQ(platform_double::renames().size(), 1u);
    EXPECT_EQ(platform_double::renames()[0].second, platform_double::staging_folder() + u".old-2");
    EXPECT_TRUE(platform_double::has_file(aside + u"\\held.dll"));
    EXPECT_FALSE(platform_double::has_file(platform_double::staging_folder() + u".old-2"));
}

// A set-aside folder is the user's: its removal never follows a link out of it.
TEST_F(LauncherRun, TheSetAsideFolderIsRemovedWithoutFollowingALink) {
    add_users_staging_folder();
    platform_double::add_folder(u"C:\\Users\\u\\Empty");
    platform_double::add_link(in_staging(u"docs"), kOutside, true);
    platform_double::add_link(in_staging(u"plain-looking"), u"C:\\Users\\u\\Empty", true, false);
    platform_double::add_link(in_staging(u"thesis.txt"), kOutside + u"\\thesis.doc", false, false);
    platform_double::add_hard_link(in_staging(u"setup.exe"), kOutside + u"\\setup.exe");
    state.files[kOutside + u"\\setup.exe"].attributes = platform::FILE_ATTRIBUTE_READONLY;
    state.files[in_staging(u"setup.exe")].attributes = platform::FILE_ATTRIBUTE_READONLY;
    run();
    expect_tool_started();
    expect_replaced();
    const std::u16string aside = platform_double::staging_folder() + u".old-1";
    EXPECT_TRUE(platform_double::has_file(u"C:\\Users\\u\\Empty"));
    EXPECT_TRUE(platform_double::has_file(aside + u"\\plain-looking")) << "left where it can't be told";
    EXPECT_TRUE(platform_double::has_file(aside + u"\\thesis.txt"));
    EXPECT_FALSE(platform_double::has_file(aside + u"\\docs")) << "a marked link goes as a link";
    EXPECT_FALSE(platform_double::has_file(aside + u"\\setup.exe"));
    EXPECT_EQ(state.files.at(kOutside + u"\\setup.exe").attributes, platform::FILE_ATTRIBUTE_READONLY);
}

TEST_F(LauncherRun, AFolderMadeAgainWhileBeingReplacedIsNotUsed) {
    add_users_staging_folder();
    platform_double::add_file(in_staging(u"version.dll"), "planted");
    state.config.madeFirstByUser = platform_double::staging_folder();
    run();
    expect_stopped_with("The unpacking folder is not a plain folder! ");
}

TEST_F(LauncherRun, AFolderThatCannotBeSecuredIsNotUsed) {
    for (int fault = 0; fault < 2; ++fault) {
        SetUp();
        if (fault == 0) state.config.securityFails = true;
        if (fault == 1) state.config.userSid = std::u16string(600, u'S');
        run();
        SCOPED_TRACE(fault);
        // A user who can't be read can't be told to own the temporary folder.
        expect_stopped_with(fault == 0 ? "Could not secure the unpacking folder! "
                                       : "The temporary folder is not the user's own! ");
    }
}

TEST(FolderOwnership, OnlyTheExactDescriptorIsTheLaunchersOwn) {
    auto security_of = [](const std::u16string& owner, bool isProtected, std::vector<platform::Ace> aces) {
        platform::FolderSecurity security = {};
        std::copy(owner.begin(), owner.end(), security.ownerSid);
        security.daclProtected = isProtected;
        security.aceCount = static_cast<uint32_t>(aces.size());
        std::copy(aces.begin(), aces.end(), security.aces);
        return security;
    };
    auto ace = [](uint32_t mask, const std::u16string& sid, uint8_t flags = 3) {
        platform::Ace a = {};
        a.flags = flags;
        a.mask = mask;
        std::copy(sid.begin(), sid.end(), a.sid);
        return a;
    };
    const std::u16string user = u"S-1-5-21-1-2-3-1001", admins = u"S-1-5-32-544", system = u"S-1-5-18";
    std::vector<platform::Ace> own = {ace(0x1F01FF, system), ace(0x1F01FF, admins), ace(0x1200A9, user)};
    struct Case {
        const char* what;
        platform::FolderSecurity security;
        bool own;
    } cases[] = {
        {"the launcher's", security_of(admins, true, own), true},
        {"the launcher's, SIDs in lower case", security_of(u"s-1-5-32-544", true, own), true},
        {"not protected", security_of(admins, false, own), false},
        {"inherited, as an elevated process makes it", security_of(admins, false, {ace(0x1F01FF, admins, 0x13)}),
         false},
        {"the user may write", security_of(admins, true, {own[0], own[1], ace(0x1F01FF, user)}), false},
        {"not inherited", security_of(admins, true, {own[0], own[1], ace(0x1200A9, user, 0)}), false},
        {"one entry more", security_of(admins, true, {own[0], own[1], own[2], ace(0x1200A9, u"S-1-1-0")}), false},
        {"owned by the user", security_of(user, true, own), false},
        {"owned by another user", security_of(u"S-1-5-21-1-2-3-1002", true, own), false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_launchers_own_folder(c.security, user.c_str()), c.own) << c.what;
}

// A set-aside name that can't take the folder is skipped for the next, so a run never stops for
// lack of one; what lies at a set-aside name and isn't a folder is removed as a name, a link as
// a link, once the tool runs.
TEST_F(LauncherRun, ASetAsideNameThatCannotTakeTheFolderIsSkipped) {
    const std::u16string staging = platform_double::staging_folder();
    auto aside = [&](int number) { return staging + u".old-" + platform_double::u16(std::to_string(number)); };
    auto stuck_folder = [&](const std::u16string& path) {
        platform_double::add_folder(path);
        platform_double::add_file(path + u"\\held.dll", "held");
        state.files[path + u"\\held.dll"].locked = true;
    };
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::u16string takenBy;
        bool wine;
        bool removedAfter = false;  // what was at .old-1 is gone once the tool runs
    } cases[] = {
        {"a file held open at .old-1",
         [&] {
             platform_double::add_file(aside(1), "held");
             state.files[aside(1)].locked = true;
         },
         aside(2), false},
        {"a delete-pending name at .old-1", [&] { state.files[aside(1)].deletePending = true; }, aside(2), false},
        {"a file at .old-1: removed as a name", [&] { platform_double::add_file(aside(1), "in the way"); }, aside(2),
         false, true},
        {"a junction at .old-1: removed as a link", [&] { platform_double::add_link(aside(1), kOutside, true); },
         aside(2), false, true},
        {"a dangling Unix link at .old-1 under Wine",
         [&] { platform_double::add_link(aside(1), u"C:\\nowhere", true, false); }, aside(2), true},
        {"every numbered name kept by a folder that can't be removed",
         [&] {
             for (int number = 1; number <= 64; ++number) stuck_folder(aside(number));
         },
         staging + u".old-4242-1000", false},
    };
    for (const Case& c : cases) {
        SetUp();
        state.config.wine = c.wine;
        add_users_staging_folder();
        platform_double::add_file(in_staging(u"version.dll"), "planted");
        c.plant();
        run();
        SCOPED_TRACE(c.what);
        expect_tool_started();
        ASSERT_FALSE(platform_double::renames().empty());
        EXPECT_EQ(platform_double::renames().back().second, c.takenBy);
        EXPECT_FALSE(platform_double::has_file(c.takenBy)) << "what was set aside there is removed";
        if (c.removedAfter) {
            EXPECT_FALSE(platform_double::has_file(aside(1))) << "removed once the tool runs";
        }
        EXPECT_TRUE(platform_double::has_file(kOutside)) << "a link is removed as a link";
    }
}
