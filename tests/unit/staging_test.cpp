#include <gtest/gtest.h>

#include <algorithm>

#include "launcher/staging.h"
#include "platform/platform_double.h"
#include "test_packs.h"

namespace {

const std::string kContact = "Please contact us at support@example.com";

std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class LauncherRun : public ::testing::Test {
protected:
    void SetUp() override { platform_double::reset(); }

    std::u16string staging() { return platform_double::staging_folder(); }
    std::u16string in_staging(const std::u16string& name) { return staging() + u"\\" + name; }

    void add_packs() {
        platform_double::add_resource(u"PACKX64", make_pack(u"tool.exe", {entry_of(u"tool.exe", "x64 tool")}));
        platform_double::add_resource(u"PACKX86", make_pack(u"tool.exe", {entry_of(u"tool.exe", "x86 tool")}));
    }

    size_t position(const char* call) {
        return std::find(state.calls.begin(), state.calls.end(), call) - state.calls.begin();
    }

    void expect_stopped_with(const std::string& text) {
        ASSERT_EQ(state.boxes.size(), 1u);
        EXPECT_EQ(narrow(state.boxes[0].text), text);
        EXPECT_TRUE(state.fileOperations.empty()) << "nothing deleted";
        EXPECT_TRUE(state.createdFiles.empty()) << "nothing written";
        EXPECT_TRUE(state.processes.empty());
        EXPECT_EQ(state.openHandles, 0u);
    }

    platform_double::State& state = platform_double::state();
};

}  // namespace

TEST(ResourceName, FollowsTheNativeArchitecture) {
    struct Case {
        uint16_t architecture;
        const char16_t* name;
    } cases[] = {{9, u"packx64"}, {0, u"packx86"}, {5, u"packx86"}, {6, u"packx86"}, {12, u"packx86"}, {0xFFFF, u"packx86"}};
    for (const Case& c : cases) EXPECT_EQ(std::u16string(resource_name_for(c.architecture)), c.name) << c.architecture;
}

TEST(DeleteByPattern, EndsTheListWithZeroUnitsAndDeletesWithoutUi) {
    platform_double::reset();
    char16_t buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    std::u16string pattern = u"C:\\T\\QuorvelRansomDecryptor\\*.exe";
    std::copy(pattern.begin(), pattern.end(), buffer);
    buffer[pattern.size()] = 0;
    delete_by_pattern(buffer);
    const platform_double::FileOperation& operation = platform_double::state().fileOperations.at(0);
    EXPECT_EQ(operation.pattern, pattern);
    EXPECT_EQ(operation.unitsAfterPattern, std::u16string(3, u'\0'));
    EXPECT_EQ(operation.fields.hwnd, nullptr);
    EXPECT_EQ(operation.fields.wFunc, 3u);
    EXPECT_EQ(operation.fields.pTo, nullptr);
    EXPECT_EQ(operation.fields.fFlags, 0x0614) << "no FOF_ALLOWUNDO: deleted for good";
    EXPECT_EQ(operation.fields.fAnyOperationsAborted, 0);
    EXPECT_EQ(operation.fields.hNameMappings, nullptr);
    EXPECT_EQ(operation.fields.lpszProgressTitle, nullptr);
}

TEST_F(LauncherRun, PreparesTheFolderThenExtractsTheNativePack) {
    add_packs();
    state.config.nativeArchitecture = 9;
    platform_double::add_folder(staging());
    state.files[in_staging(u"old.exe")].bytes = "stale";
    state.files[in_staging(u"old.dll")].bytes = "stale";
    state.files[in_staging(u"settings.ini")].bytes = "kept";

    EXPECT_EQ(run_launcher(), 0);
    EXPECT_TRUE(state.boxes.empty());
    EXPECT_FALSE(platform_double::has_file(in_staging(u"old.exe")));
    EXPECT_FALSE(platform_double::has_file(in_staging(u"old.dll")));
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"settings.ini")), "kept");
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"tool.exe")), "x64 tool");
    ASSERT_EQ(state.fileOperations.size(), 2u);
    EXPECT_EQ(state.fileOperations[0].pattern, u"C:\\Users\\u\\AppData\\Local\\Temp\\QuorvelRansomDecryptor\\*.exe");
    EXPECT_EQ(state.fileOperations[1].pattern, u"C:\\Users\\u\\AppData\\Local\\Temp\\QuorvelRansomDecryptor\\*.dll");
    ASSERT_EQ(state.processes.size(), 1u);
    EXPECT_EQ(state.openHandles, 0u);
}

TEST_F(LauncherRun, SecuresTheFolderBeforeDeletingAnythingAndRestrictsLibrariesFirst) {
    add_packs();
    EXPECT_EQ(run_launcher(), 0);
    EXPECT_EQ(state.calls.at(0), "SetDefaultDllDirectories");
    EXPECT_LT(position("CreateDirectoryW"), position("OpenDirectoryNoFollow"));
    EXPECT_LT(position("GetFileAttributesByHandle"), position("SetSecurityFromSddl"));
    EXPECT_LT(position("SetSecurityFromSddl"), position("SHFileOperationW"));
    EXPECT_LT(position("SHFileOperationW"), position("FindResourceW"));
    ASSERT_EQ(state.sddl.size(), 1u);
    EXPECT_EQ(state.sddl[0], u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;S-1-5-21-1-2-3-1001)");
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"tool.exe")), "x86 tool");
}

TEST_F(LauncherRun, RunsOnWhereTheLibrarySearchCannotBeRestricted) {
    add_packs();
    state.config.setDllDirectoriesMissing = true;
    EXPECT_EQ(run_launcher(), 0);
    EXPECT_TRUE(state.boxes.empty());
    EXPECT_EQ(state.processes.size(), 1u);
}

TEST_F(LauncherRun, AnUnusableTemporaryFolderStopsTheRunBeforeAnything) {
    struct Case {
        const char* what;
        std::u16string tempPath;
        std::optional<uint32_t> result;
    } cases[] = {
        {"GetTempPathW fails", u"", 0u},
        {"no backslash at the end", u"C:\\Temp", std::nullopt},
        {"result larger than the buffer", u"C:\\Temp\\", 40000u},
        {"staging folder path cut", u"C:\\" + std::u16string(1010, u't') + u"\\", std::nullopt},
        // A temporary folder of 996 units gives a staging folder of 1018 and patterns of 1024.
        {"deletion pattern cut", u"C:\\" + std::u16string(992, u't') + u"\\", std::nullopt},
    };
    for (const Case& c : cases) {
        SetUp();
        add_packs();
        state.config.tempPath = c.tempPath;
        state.config.tempPathResult = c.result;
        EXPECT_EQ(run_launcher(), 0);
        SCOPED_TRACE(c.what);
        expect_stopped_with("Could not use the temporary folder! " + kContact);
        EXPECT_EQ(position("CreateDirectoryW"), state.calls.size()) << "no folder made";
    }
}

TEST_F(LauncherRun, TheLongestTemporaryFolderThatFitsIsPrepared) {
    add_packs();
    state.config.tempPath = u"C:\\" + std::u16string(991, u't') + u"\\";  // patterns exactly 1023 units
    EXPECT_EQ(run_launcher(), 0);
    ASSERT_EQ(state.fileOperations.size(), 2u);
    EXPECT_EQ(state.fileOperations[0].pattern.size(), 1023u);
    // The main executable's path can't be held in 259 units there: the extraction refuses it.
    ASSERT_EQ(state.boxes.size(), 1u);
    EXPECT_EQ(narrow(state.boxes[0].text), "Could not create resource file! " + kContact);
    EXPECT_TRUE(state.createdFiles.empty());
}

TEST_F(LauncherRun, AFolderThatIsNotAPlainFolderIsNotUsed) {
    const uint32_t link = platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_REPARSE_POINT;
    struct Case {
        const char* what;
        uint32_t attributes;
        std::optional<uint32_t> throughHandle;
        const char* message;
    } cases[] = {
        {"a junction or symlink", link, std::nullopt, "The unpacking folder is not a plain folder! "},
        {"a link whose open follows it", link, platform::FILE_ATTRIBUTE_DIRECTORY,
         "The unpacking folder is not a plain folder! "},
        {"a file in the way", 0, std::nullopt, "The unpacking folder is not a plain folder! "},
    };
    for (const Case& c : cases) {
        SetUp();
        add_packs();
        state.files[staging()].attributes = c.attributes;
        state.files[staging()].attributesThroughHandle = c.throughHandle;
        state.files[in_staging(u"victim.dll")].bytes = "system file";
        EXPECT_EQ(run_launcher(), 0);
        SCOPED_TRACE(c.what);
        expect_stopped_with(c.message + kContact);
        EXPECT_TRUE(state.sddl.empty());
        EXPECT_EQ(platform_double::file_bytes(in_staging(u"victim.dll")), "system file");
    }
}

TEST_F(LauncherRun, AFolderThatCannotBeSecuredIsNotUsed) {
    for (int fault = 0; fault < 3; ++fault) {
        SetUp();
        add_packs();
        if (fault == 0) state.config.securityFails = true;
        if (fault == 1) state.config.userSid = std::u16string(600, u'S');
        if (fault == 2) state.config.failCall = 5;  // OpenDirectoryNoFollow
        EXPECT_EQ(run_launcher(), 0);
        SCOPED_TRACE(fault);
        expect_stopped_with("Could not secure the unpacking folder! " + kContact);
    }
}

TEST_F(LauncherRun, EndsWithZeroAfterAMessage) {
    EXPECT_EQ(run_launcher(), 0);
    ASSERT_EQ(state.boxes.size(), 1u);
    EXPECT_EQ(narrow(state.boxes[0].text), "Resource not found! " + kContact);
}
