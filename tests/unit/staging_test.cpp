// Whole runs over the platform double: the order of the run, the temporary directory, and the
// staging folder in every state a run can find it in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "build_settings.h"
#include "launcher/run.h"
#include "launcher/staging_folder.h"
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

    size_t position(const char* call) {
        return std::find(state.calls.begin(), state.calls.end(), call) - state.calls.begin();
    }

    void expect_outside_untouched() {
        EXPECT_EQ(platform_double::file_bytes(kOutside + u"\\thesis.doc"), "years of work");
        EXPECT_EQ(platform_double::file_bytes(kOutside + u"\\setup.exe"), "the user's program");
    }

    void expect_stopped_with(const std::string& text) {
        EXPECT_EQ(only_box(), text + kContact);
        EXPECT_TRUE(state.createdFiles.empty()) << "nothing written";
        EXPECT_TRUE(state.processes.empty());
        EXPECT_EQ(state.openHandles, 0u);
        expect_outside_untouched();
    }

    void expect_tool_started() {
        EXPECT_TRUE(state.boxes.empty());
        EXPECT_EQ(platform_double::file_bytes(in_staging(u"tool.exe")), "x86 tool");
        EXPECT_EQ(state.processes.size(), 1u);
        EXPECT_EQ(state.openHandles, 0u);
        expect_outside_untouched();
    }

    platform_double::State& state = platform_double::state();
};

}  // namespace

TEST(ResourceName, FollowsTheNativeArchitecture) {
    struct Case {
        uint16_t architecture;
        const char16_t* name;
    } cases[] = {{9, u"packx64"}, {0, u"packx86"},  {5, u"packx86"},
                 {6, u"packx86"}, {12, u"packx86"}, {0xFFFF, u"packx86"}};
    for (const Case& c : cases) EXPECT_EQ(std::u16string(resource_name_for(c.architecture)), c.name) << c.architecture;
}

TEST_F(LauncherRun, AFirstRunMakesTheFolderWithItsDescriptorThenExtractsTheNativePack) {
    state.config.nativeArchitecture = 9;
    EXPECT_EQ(run_launcher(), 0);
    EXPECT_TRUE(state.boxes.empty());
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"tool.exe")), "x64 tool");
    const platform_double::File& folder = state.files.at(platform_double::staging_folder());
    EXPECT_EQ(folder.sddl, kOwnSddl) << "given when the folder is made, not after";
    EXPECT_EQ(state.madeFolders, std::vector<std::u16string>{platform_double::staging_folder()})
        << "made once, with its descriptor, and never secured afterwards";
    ASSERT_EQ(state.processes.size(), 1u);
    EXPECT_EQ(state.processes[0].commandLine, u"\"" + in_staging(u"tool.exe") + u"\" ");
    EXPECT_EQ(state.openHandles, 0u);
}

TEST_F(LauncherRun, ChecksThePackBeforeTouchingTheDiskAndRestrictsLibrariesFirst) {
    EXPECT_EQ(run_launcher(), 0);
    EXPECT_EQ(state.calls.at(0), "SetDefaultDllDirectories");
    EXPECT_LT(position("SizeofResource"), position("GetTempPathW"));
    EXPECT_LT(position("GetTempPathW"), position("CreateDirectoryHeld"));
    EXPECT_LT(position("CreateDirectoryHeld"), position("FindFirstFileW"));
    EXPECT_LT(position("FindFirstFileW"), position("CreateFileW"));
    expect_tool_started();

    SetUp();
    platform_double::add_resource(u"PACKX86", make_pack(u"tool.exe", {entry_of(u"nul .txt", "x")}));
    add_users_staging_folder();
    platform_double::add_file(in_staging(u"old.dll"));
    EXPECT_EQ(run_launcher(), 0);
    expect_stopped_with("Could not load resource! ");
    EXPECT_EQ(position("GetTempPathW"), state.calls.size()) << "not even the temporary directory asked for";
    EXPECT_TRUE(platform_double::has_file(in_staging(u"old.dll")));
}

TEST_F(LauncherRun, RunsOnWhereTheLibrarySearchCannotBeRestricted) {
    state.config.setDllDirectoriesMissing = true;
    EXPECT_EQ(run_launcher(), 0);
    expect_tool_started();
}

// The lengths below are for the default staging folder name; a build with another one shifts them.
const size_t kDefaultNameUnits = 22, kNameUnits = std::u16string(kStagingFolderName).size();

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
        // A temporary folder of 996 units gives a staging folder of 1018 and patterns of 1024
        // (with the default folder name, of 22 units).
        {"deletion pattern cut", u"C:\\" + std::u16string(992 + kDefaultNameUnits - kNameUnits, u't') + u"\\", std::nullopt},
    };
    for (const Case& c : cases) {
        SetUp();
        platform_double::use_temp_path(c.tempPath);
        if (c.tempPath == u"C:\\Gone\\") state.files.erase(u"C:\\Gone");
        state.config.tempPathResult = c.result;
        EXPECT_EQ(run_launcher(), 0);
        SCOPED_TRACE(c.what);
        expect_stopped_with("Could not use the temporary folder! ");
        EXPECT_EQ(position("CreateDirectoryHeld"), state.calls.size()) << "no folder made";
    }
}

TEST_F(LauncherRun, TheLongestTemporaryFolderThatFitsStopsAtTheMainExecutablesPath) {
    platform_double::use_temp_path(u"C:\\" + std::u16string(991 + kDefaultNameUnits - kNameUnits, u't') + u"\\");  // patterns of 1023 units
    EXPECT_EQ(run_launcher(), 0);
    // The main executable's path can't be held in 259 units there: refused before any folder.
    expect_stopped_with("Could not create resource file! ");
    EXPECT_EQ(position("CreateDirectoryHeld"), state.calls.size());
}

// The user's environment names the temporary directory and may lead through a link: the link is
// resolved once, and the staging folder is made where it really leads.
TEST_F(LauncherRun, ATemporaryDirectoryReachedThroughALinkIsUsedWhereItReallyIs) {
    platform_double::add_folder(u"D:");
    platform_double::add_folder(u"D:\\Temp");
    platform_double::add_link(u"C:\\Users\\u\\AppData\\Local\\Temp", u"D:\\Temp", true);
    EXPECT_EQ(run_launcher(), 0);
    EXPECT_TRUE(state.boxes.empty());
    const std::u16string tool = u"D:\\Temp\\" + std::u16string(kStagingFolderName) + u"\\tool.exe";
    EXPECT_EQ(platform_double::file_bytes(tool), "x86 tool");
    ASSERT_EQ(state.processes.size(), 1u);
    EXPECT_EQ(state.processes[0].commandLine, u"\"" + tool + u"\" ");
}

TEST_F(LauncherRun, AFolderThatIsNotAPlainFolderIsNotUsed) {
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a folder link", [] { platform_double::add_link(platform_double::staging_folder(), kOutside, true); }},
        {"a link whose open follows it",
         [&] {
             platform_double::add_link(platform_double::staging_folder(), kOutside, true);
             state.files[platform_double::staging_folder()].attributesThroughHandle =
                 platform::FILE_ATTRIBUTE_DIRECTORY;
         }},
        {"a file in the way", [] { platform_double::add_file(platform_double::staging_folder(), "x"); }},
    };
    for (const Case& c : cases) {
        SetUp();
        c.plant();
        EXPECT_EQ(run_launcher(), 0);
        SCOPED_TRACE(c.what);
        expect_stopped_with("The unpacking folder is not a plain folder! ");
        EXPECT_TRUE(state.removed.empty());
    }
}

TEST_F(LauncherRun, TheLaunchersOwnFolderKeepsWhatIsNeitherAnExecutableNorALibrary) {
    add_own_staging_folder();
    platform_double::add_file(in_staging(u"old.exe"), "stale");
    platform_double::add_file(in_staging(u"OLD.DLL"), "stale");
    platform_double::add_file(in_staging(u"settings.ini"), "kept");
    EXPECT_EQ(run_launcher(), 0);
    expect_tool_started();
    EXPECT_FALSE(platform_double::has_file(in_staging(u"old.exe")));
    EXPECT_FALSE(platform_double::has_file(in_staging(u"OLD.DLL")));
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"settings.ini")), "kept");
    EXPECT_EQ(state.files.at(platform_double::staging_folder()).sddl, kOwnSddl)
        << "its descriptor is already the launcher's";
    EXPECT_TRUE(state.madeFolders.empty()) << "used as it is";
}

// Named like what the launcher deletes, a link is deleted as a link: what it points at stays.
TEST_F(LauncherRun, LinksNamedLikeExecutablesAreRemovedAsLinks) {
    add_own_staging_folder();
    platform_double::add_link(in_staging(u"x.exe"), kOutside, true);
    platform_double::add_link(in_staging(u"y.dll"), kOutside + u"\\thesis.doc", false);
    platform_double::add_folder(in_staging(u"z.dll"));
    platform_double::add_link(in_staging(u"z.dll\\inner.exe"), kOutside, true);
    EXPECT_EQ(run_launcher(), 0);
    expect_tool_started();
    EXPECT_FALSE(platform_double::has_file(in_staging(u"x.exe")));
    EXPECT_FALSE(platform_double::has_file(in_staging(u"y.dll")));
    EXPECT_FALSE(platform_double::has_file(in_staging(u"z.dll")));
}

TEST_F(LauncherRun, AnOldFileThatCannotBeDeletedStopsTheRun) {
    add_own_staging_folder();
    platform_double::add_file(in_staging(u"version.dll"), "planted");
    state.files[in_staging(u"version.dll")].locked = true;  // held open without delete sharing
    EXPECT_EQ(run_launcher(), 0);
    expect_stopped_with("Could not remove the tool's old files! ");
}

// A folder the user made before the first elevated run: everything in it may be planted.
TEST_F(LauncherRun, TheUsersFolderIsRemovedWholeAndMadeAnew) {
    add_users_staging_folder();
    platform_double::add_file(in_staging(u"tool.exe.manifest"), "<assembly> naming a private assembly");
    platform_double::add_folder(in_staging(u"tool.exe.local"));
    platform_double::add_file(in_staging(u"tool.exe.local\\core.dll"), "planted");
    platform_double::add_file(in_staging(u"readonly.dat"), "planted");
    state.files[in_staging(u"readonly.dat")].attributes = platform::FILE_ATTRIBUTE_READONLY;
    platform_double::add_link(in_staging(u"docs"), kOutside, true);
    platform_double::add_link(in_staging(u"thesis.txt"), kOutside + u"\\thesis.doc", false);
    EXPECT_EQ(run_launcher(), 0);
    expect_tool_started();
    for (const char16_t* planted : {u"tool.exe.manifest", u"tool.exe.local", u"readonly.dat", u"docs", u"thesis.txt"})
        EXPECT_FALSE(platform_double::has_file(in_staging(planted))) << narrow(planted);
    EXPECT_EQ(state.files.at(platform_double::staging_folder()).sddl, kOwnSddl);
    EXPECT_EQ(state.files.at(platform_double::staging_folder()).ownerSid, u"S-1-5-32-544");
}

// Whether a volume keeps descriptors is read off a folder the launcher has just made and holds,
// beside the staging folder: the user's own folder can't tell, since a handle the user opened
// on it before could rewrite whatever the launcher sets there.
TEST_F(LauncherRun, TheVolumeIsProbedWithAFolderOfTheLaunchersOwnThatThenGoes) {
    const std::u16string probe = platform_double::staging_folder() + u".probe";
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"no probe there", [] {}},
        {"an empty probe left behind", [&] { platform_double::add_folder(probe); }},
        {"a probe link left behind", [&] { platform_double::add_link(probe, kOutside, true); }},
    };
    for (const Case& c : cases) {
        SetUp();
        add_users_staging_folder();
        c.plant();
        EXPECT_EQ(run_launcher(), 0);
        SCOPED_TRACE(c.what);
        expect_tool_started();
        EXPECT_EQ(state.madeFolders, (std::vector<std::u16string>{probe, platform_double::staging_folder()}));
        EXPECT_FALSE(platform_double::has_file(probe));
    }
}

TEST_F(LauncherRun, AProbeThatCannotBeMadeStopsTheRunBeforeAnythingIsRemoved) {
    add_users_staging_folder();
    platform_double::add_file(in_staging(u"notes.txt"), "the user's");
    const std::u16string probe = platform_double::staging_folder() + u".probe";
    platform_double::add_folder(probe);
    platform_double::add_file(probe + u"\\x", "not empty");
    EXPECT_EQ(run_launcher(), 0);
    expect_stopped_with("Could not secure the unpacking folder! ");
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"notes.txt")), "the user's");
}

TEST_F(LauncherRun, WhatCannotBeRemovedOfTheUsersFolderStopsTheRun) {
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* message;
    } cases[] = {
        {"a file held open", [&] { state.files[in_staging(u"version.dll")].locked = true; },
         "Could not remove the tool's old files! "},
        {"folders nested too deep",
         [] {
             std::u16string path = platform_double::staging_folder();
             for (int depth = 0; depth < 20; ++depth) platform_double::add_folder(path += u"\\d");
         },
         "Could not remove the tool's old files! "},
        {"made again while it was being replaced",
         [&] { state.config.madeFirstByUser = platform_double::staging_folder(); },
         "The unpacking folder is not a plain folder! "},
    };
    for (const Case& c : cases) {
        SetUp();
        add_users_staging_folder();
        platform_double::add_file(in_staging(u"version.dll"), "planted");
        c.plant();
        EXPECT_EQ(run_launcher(), 0);
        SCOPED_TRACE(c.what);
        expect_stopped_with(c.message);
    }
}

TEST_F(LauncherRun, AFolderOfAnyOtherOwnerOrDescriptorIsLeftAlone) {
    struct Case {
        const char* what;
        std::u16string owner;
        std::optional<std::u16string> sddl;
    } cases[] = {
        {"another user's", u"S-1-5-21-9-9-9-2002", std::nullopt},
        {"owned by Administrators, open to everyone", u"S-1-5-32-544",
         u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)"},
        {"owned by Administrators, not protected", u"S-1-5-32-544",
         u"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;S-1-5-21-1-2-3-1001)"},
    };
    for (const Case& c : cases) {
        SetUp();
        platform_double::add_folder(platform_double::staging_folder());
        state.files[platform_double::staging_folder()].ownerSid = c.owner;
        state.files[platform_double::staging_folder()].sddl = c.sddl;
        platform_double::add_file(in_staging(u"old.dll"), "kept");
        EXPECT_EQ(run_launcher(), 0);
        SCOPED_TRACE(c.what);
        expect_stopped_with("Could not secure the unpacking folder! ");
        EXPECT_TRUE(platform_double::has_file(in_staging(u"old.dll")));
    }
}

// Where descriptors aren't kept, no folder can be proved the launcher's own and every folder
// reads as the user's: the folder is used as it is, and what isn't an executable or a library
// stays from run to run.
TEST_F(LauncherRun, OnAVolumeWithoutDescriptorsTheFolderIsKeptAndOnlyExecutablesGo) {
    state.config.volumeKeepsSecurity = false;
    add_users_staging_folder();
    platform_double::add_file(in_staging(u"old.dll"), "stale");
    platform_double::add_file(in_staging(u"settings.ini"), "kept");
    platform_double::add_link(in_staging(u"x.exe"), kOutside, true);
    EXPECT_EQ(run_launcher(), 0);
    expect_tool_started();
    EXPECT_FALSE(platform_double::has_file(in_staging(u"old.dll")));
    EXPECT_FALSE(platform_double::has_file(in_staging(u"x.exe")));
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"settings.ini")), "kept");
}

TEST_F(LauncherRun, AFolderThatCannotBeSecuredIsNotUsed) {
    for (int fault = 0; fault < 2; ++fault) {
        SetUp();
        if (fault == 0) state.config.securityFails = true;
        if (fault == 1) state.config.userSid = std::u16string(600, u'S');
        EXPECT_EQ(run_launcher(), 0);
        SCOPED_TRACE(fault);
        expect_stopped_with("Could not secure the unpacking folder! ");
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
        FolderOwnership expected;
    } cases[] = {
        {"the launcher's", security_of(admins, true, own), kFolderIsOwn},
        {"the launcher's, SIDs in lower case", security_of(u"s-1-5-32-544", true, own), kFolderIsOwn},
        {"not protected", security_of(admins, false, own), kFolderIsForeign},
        {"the user may write", security_of(admins, true, {own[0], own[1], ace(0x1F01FF, user)}), kFolderIsForeign},
        {"not inherited", security_of(admins, true, {own[0], own[1], ace(0x1200A9, user, 0)}), kFolderIsForeign},
        {"one entry more", security_of(admins, true, {own[0], own[1], own[2], ace(0x1200A9, u"S-1-1-0")}),
         kFolderIsForeign},
        {"owned by the user", security_of(user, true, own), kFolderIsUsers},
        {"owned by another user", security_of(u"S-1-5-21-1-2-3-1002", true, own), kFolderIsForeign},
    };
    for (const Case& c : cases) EXPECT_EQ(folder_ownership(c.security, user.c_str()), c.expected) << c.what;
}
