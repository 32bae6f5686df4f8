#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>

#include "messages/messages.h"
#include "pack_reader/pack_reader.h"
#include "run/run.h"
#include "double/platform_double.h"
#include "staging_fixture.h"
#include "test_packs.h"

namespace {

// Whole runs over the launcher's own staging folder, on 32-bit Windows: the pack's files and
// what becomes of them.
class Extraction : public ::testing::Test {
  protected:
    void SetUp() override {
        platform_double::reset();
        add_own_staging_folder();
    }

    void run(const std::string& pack) {
        platform_double::add_resource(u"PACKX86", pack);
        run_launcher();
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
    run(make_pack(u"tool.exe",
                  {entry_of(u"core.dll", library), entry_of(u"tool.exe", "MZ tool"), entry_of(u"ui.dll", "")}));
    EXPECT_TRUE(state.boxes.empty());
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"core.dll")), library);
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"tool.exe")), "MZ tool");
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"ui.dll")), "") << "an entry of no bytes is an empty file";
    ASSERT_EQ(state.processes.size(), 1u);
    EXPECT_EQ(state.processes[0].commandLine, u"\"" + in_staging(u"tool.exe") + u"\" ");
    EXPECT_EQ(state.heapAllocations, 1u);
    EXPECT_EQ(state.heapReleases, 1u);
    // The tool is created suspended once its main executable is written, and let run only after
    // the last file's write.
    ASSERT_EQ(state.created.size(), 1u);
    EXPECT_EQ(state.created[0].creationFlags, platform::CREATE_SUSPENDED);
    EXPECT_TRUE(state.created[0].ran);
    auto at = [&](const char* call, int nth) {
        auto it = state.calls.begin();
        for (int i = 0; i < nth; ++i) it = std::find(i == 0 ? it : it + 1, state.calls.end(), call);
        return it;
    };
    auto start = at("CreateProcessW", 1);
    EXPECT_LT(at("WriteFile", 2), start) << "after the main executable's write";
    EXPECT_LT(start, at("create_file_in", 3)) << "before the last file's";
    EXPECT_LT(at("WriteFile", 3), at("ResumeThread", 1));
    // In a fresh folder each file costs its one creation: nothing is looked at or removed first
    // (the one open of a name is the start's check of the main executable).
    auto buffer = std::find(state.calls.begin(), state.calls.end(), "allocate_buffer");
    auto release = std::find(state.calls.begin(), state.calls.end(), "release_buffer");
    EXPECT_EQ(std::count(buffer, release, "create_file_in"), 3);
    EXPECT_EQ(std::count(buffer, start, "open_name_in"), 1);
    EXPECT_EQ(std::count(start, release, "open_name_in"), 0);
    EXPECT_EQ(state.fileCreations.size(), 3u);
}

// Started, a main executable that no entry wrote would be whatever someone else put there.
TEST_F(Extraction, APackWhoseMainExecutableIsNoEntryIsRefusedBeforeAnything) {
    state.files[in_staging(u"other.exe")].bytes = "planted";
    for (const std::string& pack :
         {make_pack(u"tool.exe", {}), make_pack(u"other.exe", {entry_of(u"tool.exe", "x")})}) {
        run(pack);
        EXPECT_EQ(only_box(), "Could not load resource! " + kContact);
        EXPECT_TRUE(platform_double::created_files().empty());
        EXPECT_TRUE(platform_double::removed_paths().empty()) << "nothing deleted";
        expect_nothing_launched_and_buffer_released();
        SetUp();
    }
}

TEST_F(Extraction, TheMainExecutableNameMatchesItsEntryWhateverTheCaseOfItsLetters) {
    run(make_pack(u"Tool.EXE", {entry_of(u"tool.exe", "x")}));
    EXPECT_TRUE(state.boxes.empty());
    ASSERT_EQ(state.processes.size(), 1u);
}

TEST_F(Extraction, TakesNamesUpToTheirNulAndTheLaterOfTwoEntriesWins) {
    TestEntry withJunk = entry_of(u"a.dll", "first");
    withJunk.nameFieldTail = std::string("junk\0more", 9);
    std::u16string longest(255, u'n');  // the longest name a folder's entry holds (platform_win32.cpp)
    run(make_pack(u"a.dll", {withJunk, entry_of(longest, "long"), entry_of(u"a.dll", "second")}));
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"a.dll")), "second");
    EXPECT_EQ(platform_double::file_bytes(in_staging(longest)), "long");
    EXPECT_EQ(platform_double::created_files().size(), 3u);
}

TEST_F(Extraction, AStreamEndingBeforeItsSizeIsWrittenAndTheNextEntryFollowsTheSize) {
    TestEntry padded = entry_of(u"a.dll", "contents of a");
    padded.stream += "trailing bytes";
    run(make_pack(u"tool.exe", {padded, entry_of(u"tool.exe", "tool")}));
    EXPECT_TRUE(state.boxes.empty());
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"a.dll")), "contents of a");
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"tool.exe")), "tool");
}

TEST_F(Extraction, SixteenMebibytesFitAndOneByteMoreDoesNot) {
    std::string exactly(kExtractionBufferBytes, 'x');
    run(make_pack(u"big.dll", {entry_of(u"big.dll", exactly)}));
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"big.dll")).size(), kExtractionBufferBytes);
    EXPECT_EQ(state.processes.size(), 1u);

    SetUp();
    run(make_pack(u"tool.exe", {entry_of(u"big.dll", exactly + "x"), entry_of(u"tool.exe", "t")}));
    EXPECT_EQ(only_box(), "Could not decompress resource! Error: Z_BUF_ERROR. " + kContact);
    EXPECT_EQ(state.boxes[0].type, 0x10u);
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"big.dll")), "") << "left at length zero";
    EXPECT_FALSE(platform_double::has_file(in_staging(u"tool.exe")));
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
        {"compressed size 0", ""},      {"stream cut short", good.substr(0, good.size() / 2)},
        {"damaged Adler-32", badAdler}, {"preset dictionary", dictionary},
        {"gzip header", gzip},          {"raw deflate", raw},
    };
    for (const Case& c : cases) {
        SetUp();
        run(make_pack(u"tool.exe",
                      {entry_of(u"a.dll", "a"), TestEntry{u"b.dll", c.stream, ""}, entry_of(u"tool.exe", "t")}));
        EXPECT_EQ(only_box(), "Could not decompress resource! Error: Z_DATA_ERROR. " + kContact) << c.what;
        EXPECT_EQ(platform_double::file_bytes(in_staging(u"a.dll")), "a") << c.what;
        EXPECT_EQ(platform_double::file_bytes(in_staging(u"b.dll")), "") << c.what;
        EXPECT_FALSE(platform_double::has_file(in_staging(u"tool.exe"))) << c.what;
        expect_nothing_launched_and_buffer_released();
    }
}

TEST_F(Extraction, AFileThatCannotBeCreatedStopsTheRunAtThatEntry) {
    platform_double::state().files[in_staging(u"b.dat")].locked = true;  // held open without sharing
    run(make_pack(u"tool.exe", {entry_of(u"a.dll", "a"), entry_of(u"b.dat", "b"), entry_of(u"tool.exe", "t")}));
    EXPECT_EQ(only_box(), "Could not create resource file! " + kContact);
    EXPECT_EQ(state.boxes[0].type, 0x30u);
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"a.dll")), "a");
    EXPECT_FALSE(platform_double::has_file(in_staging(u"tool.exe")));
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
    state.config.nativeArchitecture = platform::PROCESSOR_ARCHITECTURE_AMD64;
    run(make_pack(u"tool.exe", {entry_of(u"tool.exe", "t")}));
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
    EXPECT_TRUE(platform_double::created_files().empty());
    EXPECT_TRUE(state.processes.empty());
}

TEST_F(Extraction, AMainExecutablePathOver259UnitsIsRefusedBeforeAnyFile) {
    // The staging folder, a backslash and the name make 260 units: one too many.
    std::u16string name(259 - platform_double::staging_folder().size(), u'm');
    run(make_pack(name, {entry_of(name, "a")}));
    EXPECT_EQ(only_box(), "Could not create resource file! " + kContact);
    EXPECT_TRUE(platform_double::created_files().empty());
    EXPECT_EQ(state.heapAllocations, 0u);

    SetUp();
    name.pop_back();
    run(make_pack(name, {entry_of(name, "a")}));
    EXPECT_TRUE(state.boxes.empty());
    EXPECT_EQ(state.processes.size(), 1u);
}

TEST_F(Extraction, NoBufferMeansNoFileAndNoLaunch) {
    state.config.heapAllocFails = true;
    run(make_pack(u"tool.exe", {entry_of(u"tool.exe", "t")}));
    EXPECT_EQ(only_box(), "Not enough memory to unpack the tool! " + kContact);
    EXPECT_TRUE(platform_double::created_files().empty());
    EXPECT_TRUE(state.processes.empty());
}

// Whatever is at an entry's name goes first, a link as a link; the file is then created new.
TEST_F(Extraction, WhatIsAtAnEntrysNameIsRemovedNotWrittenThrough) {
    const std::u16string outside = u"C:\\Windows\\System32\\victim.dat";
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link to an outside file", [&] { platform_double::add_link(in_staging(u"a.dat"), outside, false); }},
        {"a dangling link", [&] { platform_double::add_link(in_staging(u"a.dat"), u"C:\\nowhere\\x", false); }},
        {"a folder link", [&] { platform_double::add_link(in_staging(u"a.dat"), u"C:\\Windows", true); }},
        {"a read-only file", [&] { state.files[in_staging(u"a.dat")].attributes = platform::FILE_ATTRIBUTE_READONLY; }},
    };
    for (const Case& c : cases) {
        SetUp();
        platform_double::add_folder(u"C:\\Windows");
        platform_double::add_folder(u"C:\\Windows\\System32");
        platform_double::add_file(outside, "system");
        c.plant();
        run(make_pack(u"tool.exe", {entry_of(u"a.dat", "a"), entry_of(u"tool.exe", "t")}));
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(state.boxes.empty());
        EXPECT_EQ(platform_double::file_bytes(in_staging(u"a.dat")), "a");
        EXPECT_EQ(state.files[in_staging(u"a.dat")].attributes, 0u) << "a plain file now";
        EXPECT_EQ(platform_double::file_bytes(outside), "system");
        EXPECT_TRUE(platform_double::has_file(u"C:\\Windows\\System32"));
        EXPECT_EQ(state.processes.size(), 1u);
        // Refused once by the name taken, then made after the removal.
        ASSERT_EQ(state.fileCreations.size(), 3u);
        EXPECT_EQ(state.fileCreations[0], state.fileCreations[1]);
        EXPECT_EQ(state.fileCreations[0], in_staging(u"a.dat"));
    }
}

TEST_F(Extraction, AFolderAtAnEntrysNameStaysAndEndsTheExtraction) {
    platform_double::add_folder(in_staging(u"a.dat"));
    platform_double::add_file(in_staging(u"a.dat\\kept.txt"), "the tool's data");
    run(make_pack(u"tool.exe", {entry_of(u"a.dat", "a"), entry_of(u"tool.exe", "t")}));
    EXPECT_EQ(only_box(), "Could not create resource file! " + kContact);
    EXPECT_EQ(platform_double::file_bytes(in_staging(u"a.dat\\kept.txt")), "the tool's data");
    expect_nothing_launched_and_buffer_released();
}

TEST_F(Extraction, ALinkThatCannotBeRemovedIsNotWrittenThrough) {
    platform_double::add_link(in_staging(u"a.dat"), u"C:\\elsewhere", false);
    state.files[in_staging(u"a.dat")].locked = true;
    run(make_pack(u"tool.exe", {entry_of(u"a.dat", "a"), entry_of(u"tool.exe", "t")}));
    EXPECT_EQ(only_box(), "Could not create resource file! " + kContact);
    EXPECT_TRUE(platform_double::created_files().empty());
    expect_nothing_launched_and_buffer_released();
}

TEST(DecompressionMessage, NamesZlibsResult) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {Z_BUF_ERROR, "Z_BUF_ERROR. "},      {Z_MEM_ERROR, "Z_MEM_ERROR. "},       {Z_DATA_ERROR, "Z_DATA_ERROR. "},
        {Z_STREAM_ERROR, "Unknown error. "}, {Z_VERSION_ERROR, "Unknown error. "},
    };
    for (const Case& c : cases) {
        char16_t message[kMessageUnits];
        build_decompression_message(message, c.code);
        EXPECT_EQ(narrow(message), std::string("Could not decompress resource! Error: ") + c.text + kContact);
    }
}
