#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include "launcher/extract.h"
#include "launcher/messages.h"
#include "platform/platform_double.h"
#include "test_packs.h"

namespace {

const std::u16string kFolder = u"C:\\T\\QuorvelRansomDecryptor";
const std::string kContact = "Please contact us at support@example.com";

std::u16string in_folder(const std::u16string& name) { return kFolder + u"\\" + name; }

std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class Extraction : public ::testing::Test {
protected:
    void SetUp() override {
        platform_double::reset();
        platform_double::add_folder(kFolder);
    }

    void run(const std::string& pack) {
        platform_double::add_resource(u"PACKX86", pack);
        extract_and_launch(u"packx86", kFolder.c_str());
    }

    // The one box shown, as ASCII text.
    std::string only_box() {
        EXPECT_EQ(state.boxes.size(), 1u);
        return state.boxes.empty() ? "" : narrow(state.boxes[0].text);
    }

    void expect_nothing_launched_and_buffer_released() {
        EXPECT_TRUE(state.processes.empty());
        EXPECT_EQ(state.heapAllocations, state.heapReleases);
        EXPECT_EQ(state.openHandles, 0u);
    }

    platform_double::State& state = platform_double::state();
};

}  // namespace

TEST_F(Extraction, WritesEveryEntryInflatedThenLaunchesTheMainExecutable) {
    std::string library(300000, 'L');
    for (size_t i = 0; i < library.size(); i += 7) library[i] = static_cast<char>(i * 31);
    run(make_pack(u"tool.exe", {entry_of(u"core.dll", library), entry_of(u"tool.exe", "MZ tool"),
                                entry_of(u"ui.dll", "")}));
    EXPECT_TRUE(state.boxes.empty());
    EXPECT_EQ(platform_double::file_bytes(in_folder(u"core.dll")), library);
    EXPECT_EQ(platform_double::file_bytes(in_folder(u"tool.exe")), "MZ tool");
    EXPECT_EQ(platform_double::file_bytes(in_folder(u"ui.dll")), "") << "an entry of no bytes is an empty file";
    ASSERT_EQ(state.processes.size(), 1u);
    EXPECT_EQ(state.processes[0].commandLine, u"\"" + in_folder(u"tool.exe") + u"\" ");
    EXPECT_EQ(state.heapAllocations, 1u);
    EXPECT_EQ(state.heapReleases, 1u);
    // The buffer is released before the launch.
    auto release = std::find(state.calls.begin(), state.calls.end(), "HeapFree");
    auto start = std::find(state.calls.begin(), state.calls.end(), "CreateProcessW");
    EXPECT_LT(release, start);
}

TEST_F(Extraction, AnEmptyPackStillTakesTheBufferAndLaunches) {
    run(make_pack(u"tool.exe", {}));
    EXPECT_TRUE(state.createdFiles.empty());
    EXPECT_EQ(state.heapAllocations, 1u);
    EXPECT_EQ(state.heapReleases, 1u);
    ASSERT_EQ(state.processes.size(), 1u);
}

TEST_F(Extraction, LaunchesTheNamedPathEvenWhenNoEntryHasThatName) {
    run(make_pack(u"other.exe", {entry_of(u"tool.exe", "x")}));
    EXPECT_TRUE(platform_double::has_file(in_folder(u"tool.exe")));
    ASSERT_EQ(state.processes.size(), 1u);
    EXPECT_EQ(state.processes[0].commandLine, u"\"" + in_folder(u"other.exe") + u"\" ");
}

TEST_F(Extraction, TakesNamesUpToTheirNulAndTheLaterOfTwoEntriesWins) {
    TestEntry withJunk = entry_of(u"a.dll", "first");
    withJunk.nameFieldTail = std::string("junk\0more", 9);
    std::u16string longest(259, u'n');
    run(make_pack(u"tool.exe", {withJunk, entry_of(longest, "long"), entry_of(u"a.dll", "second")}));
    EXPECT_EQ(platform_double::file_bytes(in_folder(u"a.dll")), "second");
    EXPECT_EQ(platform_double::file_bytes(in_folder(longest)), "long");
    EXPECT_EQ(state.createdFiles.size(), 3u);
}

TEST_F(Extraction, AStreamEndingBeforeItsSizeIsWrittenAndTheNextEntryFollowsTheSize) {
    TestEntry padded = entry_of(u"a.dll", "contents of a");
    padded.stream += "trailing bytes";
    run(make_pack(u"tool.exe", {padded, entry_of(u"tool.exe", "tool")}));
    EXPECT_TRUE(state.boxes.empty());
    EXPECT_EQ(platform_double::file_bytes(in_folder(u"a.dll")), "contents of a");
    EXPECT_EQ(platform_double::file_bytes(in_folder(u"tool.exe")), "tool");
}

TEST_F(Extraction, SixteenMebibytesFitAndOneByteMoreDoesNot) {
    std::string exactly(kExtractionBufferBytes, 'x');
    run(make_pack(u"tool.exe", {entry_of(u"big.dll", exactly)}));
    EXPECT_EQ(platform_double::file_bytes(in_folder(u"big.dll")).size(), kExtractionBufferBytes);
    EXPECT_EQ(state.processes.size(), 1u);

    SetUp();
    run(make_pack(u"tool.exe", {entry_of(u"big.dll", exactly + "x"), entry_of(u"tool.exe", "t")}));
    EXPECT_EQ(only_box(), "Could not decompress resource! Error: Z_BUF_ERROR. " + kContact);
    EXPECT_EQ(state.boxes[0].type, 0x10u);
    EXPECT_EQ(platform_double::file_bytes(in_folder(u"big.dll")), "") << "left at length zero";
    EXPECT_FALSE(platform_double::has_file(in_folder(u"tool.exe")));
    expect_nothing_launched_and_buffer_released();
}

TEST_F(Extraction, DamagedStreamsAreDataErrors) {
    std::string good = zlib_stream("some contents, some contents, some contents");
    std::string badAdler = good;
    badAdler.back() ^= 1;
    std::string gzip = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03" + good.substr(2);
    std::string raw = good.substr(2, good.size() - 6);
    std::string dictionary = zlib_stream("x");
    dictionary[1] = static_cast<char>(0xBB);  // FDICT set, FCHECK kept valid for 0x78: 0x78BB % 31 == 0
    struct Case {
        const char* what;
        std::string stream;
    } cases[] = {
        {"compressed size 0", ""},
        {"stream cut short", good.substr(0, good.size() / 2)},
        {"damaged Adler-32", badAdler},
        {"preset dictionary", dictionary},
        {"gzip header", gzip},
        {"raw deflate", raw},
    };
    for (const Case& c : cases) {
        SetUp();
        run(make_pack(u"tool.exe", {entry_of(u"a.dll", "a"), TestEntry{u"b.dll", c.stream, ""},
                                    entry_of(u"tool.exe", "t")}));
        EXPECT_EQ(only_box(), "Could not decompress resource! Error: Z_DATA_ERROR. " + kContact) << c.what;
        EXPECT_EQ(platform_double::file_bytes(in_folder(u"a.dll")), "a") << c.what;
        EXPECT_EQ(platform_double::file_bytes(in_folder(u"b.dll")), "") << c.what;
        EXPECT_FALSE(platform_double::has_file(in_folder(u"tool.exe"))) << c.what;
        expect_nothing_launched_and_buffer_released();
    }
}

TEST_F(Extraction, AFileThatCannotBeCreatedStopsTheRunAtThatEntry) {
    platform_double::state().files[in_folder(u"b.dll")].locked = true;  // held open without sharing
    run(make_pack(u"tool.exe", {entry_of(u"a.dll", "a"), entry_of(u"b.dll", "b"), entry_of(u"tool.exe", "t")}));
    EXPECT_EQ(only_box(), "Could not create resource file! " + kContact);
    EXPECT_EQ(state.boxes[0].type, 0x30u);
    EXPECT_EQ(platform_double::file_bytes(in_folder(u"a.dll")), "a");
    EXPECT_FALSE(platform_double::has_file(in_folder(u"tool.exe")));
    expect_nothing_launched_and_buffer_released();
}

TEST_F(Extraction, AMissingStagingFolderFailsTheFirstFile) {
    platform_double::state().files.clear();
    run(make_pack(u"tool.exe", {entry_of(u"tool.exe", "t")}));
    EXPECT_EQ(only_box(), "Could not create resource file! " + kContact);
    expect_nothing_launched_and_buffer_released();
}

TEST_F(Extraction, WriteAndCloseFailuresAreReportedNotLaunched) {
    for (int fault = 0; fault < 3; ++fault) {
        SetUp();
        if (fault == 0) state.config.writeFails = true;
        if (fault == 1) state.config.shortWriteBy = 1;
        if (fault == 2) state.config.closeFails = true;
        run(make_pack(u"tool.exe", {entry_of(u"tool.exe", "tool")}));
        EXPECT_EQ(only_box(), "Could not write resource file! " + kContact) << "fault " << fault;
        expect_nothing_launched_and_buffer_released();
    }
}

TEST_F(Extraction, ResourceFailuresComeBeforeTheBuffer) {
    extract_and_launch(u"packx64", kFolder.c_str());
    EXPECT_EQ(only_box(), "Resource not found! " + kContact);
    EXPECT_EQ(state.boxes[0].type, 0x30u);

    SetUp();
    state.config.loadResourceFails = true;
    run(make_pack(u"tool.exe", {entry_of(u"tool.exe", "t")}));
    EXPECT_EQ(only_box(), "Could not load resource! " + kContact);

    SetUp();
    run(make_pack(u"..\\tool.exe", {entry_of(u"tool.exe", "t")}));
    EXPECT_EQ(only_box(), "Could not load resource! " + kContact) << "a pack the check refuses";
    EXPECT_EQ(state.heapAllocations, 0u);
    EXPECT_TRUE(state.createdFiles.empty());
    EXPECT_TRUE(state.processes.empty());
}

TEST_F(Extraction, AMainExecutablePathOver259UnitsIsRefusedBeforeAnyFile) {
    // kFolder (27 units) + "\" + 232 units = 260: one too many.
    std::u16string name(232, u'm');
    run(make_pack(name, {entry_of(u"a.dll", "a")}));
    EXPECT_EQ(only_box(), "Could not create resource file! " + kContact);
    EXPECT_TRUE(state.createdFiles.empty());
    EXPECT_EQ(state.heapAllocations, 0u);

    SetUp();
    run(make_pack(std::u16string(231, u'm'), {entry_of(u"a.dll", "a")}));
    EXPECT_TRUE(state.boxes.empty());
    EXPECT_EQ(state.processes.size(), 1u);
}

TEST_F(Extraction, NoBufferMeansNoFileAndNoLaunch) {
    state.config.heapAllocFails = true;
    run(make_pack(u"tool.exe", {entry_of(u"tool.exe", "t")}));
    EXPECT_EQ(only_box(), "Not enough memory to unpack the tool! " + kContact);
    EXPECT_TRUE(state.createdFiles.empty());
    EXPECT_TRUE(state.processes.empty());
}

TEST_F(Extraction, ALinkPlantedAtAnEntryPathIsRemovedNotFollowed) {
    state.files[in_folder(u"a.dll")].attributes = platform::FILE_ATTRIBUTE_REPARSE_POINT;
    state.files[in_folder(u"tool.exe")].bytes = "an earlier run's tool";
    run(make_pack(u"tool.exe", {entry_of(u"a.dll", "a"), entry_of(u"tool.exe", "t")}));
    EXPECT_TRUE(state.boxes.empty());
    EXPECT_EQ(platform_double::file_bytes(in_folder(u"a.dll")), "a");
    EXPECT_EQ(state.files[in_folder(u"a.dll")].attributes, 0u) << "a plain file now, not the link";
    EXPECT_EQ(platform_double::file_bytes(in_folder(u"tool.exe")), "t") << "a plain file is replaced";
    EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), "DeleteFileW"), 1) << "only the link is deleted";
}

TEST_F(Extraction, ALinkThatCannotBeRemovedIsNotWrittenThrough) {
    platform_double::File& link = state.files[in_folder(u"a.dll")];
    link.attributes = platform::FILE_ATTRIBUTE_REPARSE_POINT;
    link.locked = true;
    run(make_pack(u"tool.exe", {entry_of(u"a.dll", "a"), entry_of(u"tool.exe", "t")}));
    EXPECT_EQ(only_box(), "Could not create resource file! " + kContact);
    EXPECT_TRUE(state.createdFiles.empty());
    expect_nothing_launched_and_buffer_released();
}

TEST(DecompressionMessage, NamesZlibsResult) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {Z_BUF_ERROR, "Z_BUF_ERROR. "},
        {Z_MEM_ERROR, "Z_MEM_ERROR. "},
        {Z_DATA_ERROR, "Z_DATA_ERROR. "},
        {Z_STREAM_ERROR, "Unknown error. "},
        {Z_VERSION_ERROR, "Unknown error. "},
    };
    for (const Case& c : cases) {
        char16_t message[kMessageUnits];
        build_decompression_message(message, c.code);
        EXPECT_EQ(narrow(message), std::string("Could not decompress resource! Error: ") + c.text + kContact);
    }
}
