// Whole runs over the platform double, on Windows and under Wine: the temporary and staging
// folders listed by a name mask, so that only the names the launcher may remove are looked at,
// whatever else the folder holds and however many buffers its listing takes; and the tool
// created suspended once its main executable is written, ended before it ran when a later step
// fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "build_settings.h"
#include "double/platform_double.h"
#include "run/run.h"
#include "staging_fixture.h"
#include "test_packs.h"

namespace {

namespace pd = platform_double;

std::u16string in_temp(const std::u16string& name) { return pd::Config().tempPath + name; }
std::u16string staging_name() { return std::u16string(kStagingFolderName); }

struct Mode {
    const char* what;
    bool wine;
};
const Mode kModes[] = {{"Windows", false}, {"Wine", true}};

class ScanAndStart : public ::testing::TestWithParam<Mode> {
  protected:
    void SetUp() override {
        pd::reset();
        state.config.wine = GetParam().wine;
        state.config.nativeArchitecture = platform::PROCESSOR_ARCHITECTURE_AMD64;
    }

    void run(const std::string& pack) {
        pd::add_resource(u"PACKX64", pack);
        exitCode = run_launcher();
    }

    // How many times the run queried a folder's listing.
    long queries() const { return std::count(state.calls.begin(), state.calls.end(), "read_scan_entry"); }

    void expect_started(const std::string& mainBytes) {
        EXPECT_TRUE(state.boxes.empty()) << only_box();
        EXPECT_EQ(exitCode, 0);
        ASSERT_EQ(state.processes.size(), 1u);
        EXPECT_EQ(state.processes[0].startedBytes, mainBytes);
        EXPECT_TRUE(state.processes[0].startedWhatLauncherWrote);
        EXPECT_EQ(state.openHandles, 0u);
    }

    pd::State& state = pd::state();
    int exitCode = -1;
};

INSTANTIATE_TEST_SUITE_P(OnWindowsAndWine, ScanAndStart, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.what); });

const std::string kTool = "the pack's tool";
std::string tool_pack() { return make_pack(u"tool.exe", {entry_of(u"tool.exe", kTool)}); }

}  // namespace

TEST(FolderScanMask, MatchesAsNtQueryDirectoryFileDoes) {
    struct Case {
        const char16_t* name;
        const char16_t* mask;
        bool shortNames;
        bool matches;
    };
    const Case cases[] = {
        {u"old.exe", u"*.exe", true, true},
        {u"OLD.EXE", u"*.exe", false, true},  // case ignored
        {u"old.exe.txt", u"*.exe", false, false},
        {u"old.dll", u"*.exe", true, false},
        // The long name doesn't match; the 8.3 short name (SCAN~1.EXE) does, where there is one.
        {u"scan.executive", u"*.exe", true, true},
        {u"scan.executive", u"*.exe", false, false},
        {u"QuorvelRansomDecryptor.old-7", u"QuorvelRansomDecryptor.old-*", true, true},
        {u"quorvelransomdecryptor.OLD-12-34", u"QuorvelRansomDecryptor.old-*", true, true},
        {u"QuorvelRansomDecryptor.older", u"QuorvelRansomDecryptor.old-*", true, false},
        {u"QuorvelRansomDecryptor", u"QuorvelRansomDecryptor.old-*", true, false},
        {u"a.old-1", u"?.old-*", true, true},
        {u"ab.old-1", u"?.old-*", true, false},
    };
    for (const Case& c : cases) {
        pd::reset();
        pd::state().config.shortNames = c.shortNames;
        EXPECT_EQ(pd::matches_mask(c.name, c.mask), c.matches) << narrow(c.name) << " against " << narrow(c.mask);
    }
}

// A temporary folder like a user's: a few hundred unrelated names, some of which look like the
// launcher's; only the set-aside names are listed, and only they go.
TEST_P(ScanAndStart, OnlyTheSetAsideNamesOfTheTemporaryFolderAreListedAndRemoved) {
    for (int i = 0; i < 300; ++i) {
        pd::add_file(in_temp(u"tmp" + pd::u16(std::to_string(i)) + u".tmp"), "installer's");
        if (i % 10 == 0) pd::add_folder(in_temp(u"{GUID-" + pd::u16(std::to_string(i)) + u"}"));
    }
    const std::u16string lookalikes[] = {staging_name() + u".older", staging_name() + u".old-1.txt",
                                         staging_name() + u".old-", staging_name() + u".log"};
    for (const std::u16string& name : lookalikes) pd::add_file(in_temp(name), "the user's");
    pd::add_folder(in_temp(staging_name() + u".old-3"));
    pd::add_file(in_temp(staging_name() + u".old-3\\planted.dll"), "left by a run");
    pd::add_file(in_temp(staging_name() + u".OLD-4242-17"), "left by a run");

    run(tool_pack());
    expect_started(kTool);
    EXPECT_FALSE(pd::has_file(in_temp(staging_name() + u".old-3")));
    EXPECT_FALSE(pd::has_file(in_temp(staging_name() + u".OLD-4242-17")));
    for (const std::u16string& name : lookalikes) EXPECT_TRUE(pd::has_file(in_temp(name))) << narrow(name);
    EXPECT_TRUE(pd::has_file(in_temp(u"tmp299.tmp")));
    // Two matching names, one buffer: the temporary folder's listing is one query and its end,
    // the set-aside folder's one more and its end; in the new staging folder each mask's first
    // query finds nothing.
    EXPECT_EQ(queries(), 2 + 2 + 2);
}

// The launcher's own folder keeps what is neither an executable nor a library, by the long name:
// a name whose 8.3 short name the mask matches stays.
TEST_P(ScanAndStart, TheStagingFolderIsListedByItsTwoMasksAndTheLongNameDecides) {
    // Under Wine no folder found is the launcher's own (Wine keeps no descriptors): it is set
    // aside whole, and nothing in it is listed or kept.
    if (GetParam().wine) GTEST_SKIP() << "under Wine a found staging folder is set aside whole";
    add_own_staging_folder();
    for (const char16_t* name : {u"old.exe", u"OLD2.EXE", u"helper.dll", u"scan.executive", u"lib.dllx", u"notes.txt"})
        pd::add_file(in_staging(name), "an earlier run's");
    pd::add_folder(in_staging(u"cache.dll"));
    pd::add_file(in_staging(u"cache.dll\\inner.bin"), "an earlier run's");

    run(tool_pack());
    expect_started(kTool);
    for (const char16_t* gone : {u"old.exe", u"OLD2.EXE", u"helper.dll", u"cache.dll"})
        EXPECT_FALSE(pd::has_file(in_staging(gone))) << narrow(gone);
    for (const char16_t* kept : {u"scan.executive", u"lib.dllx", u"notes.txt"})
        EXPECT_TRUE(pd::has_file(in_staging(kept))) << narrow(kept);
}

// More names than one 64 KiB buffer holds, removed while they are listed: every one goes, on
// Windows (each query goes on after the last name listed) as under Wine (the first query read
// them all).
TEST_P(ScanAndStart, AListingLargerThanOneBufferIsReadToItsEnd) {
    // Under Wine no folder found is the launcher's own (Wine keeps no descriptors): it is set
    // aside whole, and nothing in it is listed or kept.
    if (GetParam().wine) GTEST_SKIP() << "under Wine a found staging folder is set aside whole";
    add_own_staging_folder();
    const std::u16string padding(120, u'x');
    const int count = 700;  // about 340 bytes an entry: four buffers
    for (int i = 0; i < count; ++i)
        pd::add_file(in_staging(u"lib" + pd::u16(std::to_string(i)) + padding + u".dll"), "an earlier run's");
    pd::add_file(in_staging(u"settings.ini"), "the tool's");

    run(tool_pack());
    expect_started(kTool);
    for (int i = 0; i < count; ++i)
        ASSERT_FALSE(pd::has_file(in_staging(u"lib" + pd::u16(std::to_string(i)) + padding + u".dll"))) << i;
    EXPECT_TRUE(pd::has_file(in_staging(u"settings.ini")));
    // One query for the temporary folder's set-aside names (none), one for the executables (none),
    // four buffers of libraries and their end.
    EXPECT_EQ(queries(), 1 + 1 + 4 + 1);
}

// The tool is created suspended after its main executable; a later entry that can't be written,
// or a thread that can't be resumed, ends it before it ran, and the run stops with the box it
// stops with today.
TEST_P(ScanAndStart, AFailureAfterTheSuspendedStartEndsTheToolBeforeItRan) {
    const std::string pack = make_pack(
        u"tool.exe", {entry_of(u"core.dll", "core"), entry_of(u"tool.exe", kTool), entry_of(u"ui.dat", "ui")});
    // The number of the run's one ResumeThread call, from a run that succeeds.
    SetUp();
    add_own_staging_folder();
    run(pack);
    const size_t resume = std::find(state.calls.begin(), state.calls.end(), "ResumeThread") - state.calls.begin();

    struct Case {
        const char* what;
        void (*plant)(size_t resume);
        const char* box;
    };
    const Case cases[] = {
        // A folder, the tool's data, stays where a later entry would go (clear_old_files would remove
        // one named like a library).
        {"a later entry's name held by a folder",
         [](size_t) {
             pd::state().config.beforeCall = [](size_t) {
                 if (pd::state().created.size() == 1 && !pd::has_file(in_staging(u"ui.dat")))
                     pd::add_folder(in_staging(u"ui.dat"));
             };
         },
         "Could not create resource file! "},
        {"a later entry's write cut short",
         [](size_t) {
             pd::state().config.beforeCall = [](size_t) {
                 if (pd::state().created.size() == 1) pd::state().config.shortWriteBy = 1;
             };
         },
         "Could not write resource file! "},
        {"the thread not resumed", [](size_t resume) { pd::state().config.failCall = resume + 1; },
         "Could not start the tool! "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        add_own_staging_folder();
        c.plant(resume);
        run(pack);
        EXPECT_EQ(only_box(), c.box + kContact);
        EXPECT_EQ(exitCode, exit_code_of(c.box));
        ASSERT_EQ(state.created.size(), 1u) << "created suspended once its main executable was written";
        EXPECT_EQ(state.created[0].creationFlags, platform::CREATE_SUSPENDED);
        EXPECT_EQ(state.created[0].startedBytes, kTool);
        EXPECT_TRUE(state.created[0].ended);
        EXPECT_FALSE(state.created[0].ran);
        EXPECT_TRUE(state.processes.empty()) << "no tool ran";
        EXPECT_EQ(state.openHandles, 0u);
        EXPECT_EQ(state.heapAllocations, state.heapReleases);
        // Ended, and seen gone, before the box.
        auto box = std::find(state.calls.begin(), state.calls.end(), "MessageBoxW");
        EXPECT_LT(std::find(state.calls.begin(), state.calls.end(), "TerminateProcess"), box);
        EXPECT_LT(std::find(state.calls.begin(), state.calls.end(), "WaitForSingleObject"), box);
    }
}

// A later entry of the main executable's name replaces the file an earlier one wrote: the tool is
// created after the last of them, from what stays.
TEST_P(ScanAndStart, TheToolIsCreatedFromTheLastEntryOfItsName) {
    add_own_staging_folder();
    run(make_pack(u"tool.exe", {entry_of(u"tool.exe", "an earlier build"), entry_of(u"core.dll", "core"),
                                entry_of(u"TOOL.EXE", kTool), entry_of(u"ui.dll", "ui")}));
    expect_started(kTool);
    ASSERT_EQ(state.created.size(), 1u);
    auto start = std::find(state.calls.begin(), state.calls.end(), "CreateProcessW");
    EXPECT_EQ(std::count(state.calls.begin(), start, "WriteFile"), 3) << "after the third entry";
}

// The volume's serial is read once, when the temporary folder is held; a later check that its
// path still leads to it compares the final path too. Under Wine, which renames a folder above a
// held one and then deletes by path, the user puts a link to another volume in the parent's
// place, whose folder at the same path has the same index: the check must see it is elsewhere,
// and nothing there is deleted.
TEST(VolumeReadOnce, AFolderOfTheSameIndexOnAnotherVolumeIsNotTheHeldOne) {
    pd::reset();
    pd::State& state = pd::state();
    state.config.wine = true;
    state.config.nativeArchitecture = platform::PROCESSOR_ARCHITECTURE_AMD64;
    pd::add_resource(u"PACKX64", tool_pack());
    const std::u16string local = u"C:\\Users\\u\\AppData\\Local";
    const std::u16string temp = local + u"\\Temp";
    const std::u16string aside = u"\\" + staging_name() + u".old-1";
    pd::add_folder(temp + aside);
    pd::add_file(temp + aside + u"\\payload.txt", "left by a run");
    const std::u16string victim = u"D:\\Shared\\Local";
    const std::vector<std::u16string> victimFolders = {u"D:", u"D:\\Shared", victim, victim + u"\\Temp",
                                                       victim + u"\\Temp" + aside};
    for (const std::u16string& folder : victimFolders) pd::add_folder(folder);
    pd::add_file(victim + u"\\Temp" + aside + u"\\payload.txt", "another volume's");
    pd::Volume other;
    other.serial = 2;  // another volume may hold a file of the same index
    state.config.volumes[u"D:"] = other;
    state.config.beforeCall = [&](size_t) {
        // Once the temporary folder is held, before the run's next look at its path.
        if (state.calls.size() < 2 || state.calls.back() == "open_folder_following_links" ||
            pd::has_file(local + u"-moved"))
            return;
        if (std::count(state.calls.begin(), state.calls.end(), "open_folder_following_links") != 1) return;
        state.files.at(victim + u"\\Temp").fileIndex = state.files.at(temp).id;
        if (pd::outside_rename(local, local + u"-moved")) pd::add_link(local, victim, true, false);
    };

    run_launcher();
    ASSERT_TRUE(pd::has_file(local + u"-moved")) << "the parent was swapped";
    ASSERT_TRUE(pd::has_file(victim + u"\\Temp" + aside + u"\\payload.txt")) << "deleted on the other volume";
    EXPECT_EQ(pd::file_bytes(victim + u"\\Temp" + aside + u"\\payload.txt"), "another volume's");
    for (const pd::Change& change : state.changes)
        EXPECT_NE(change.path.rfind(u"D:", 0), 0u) << pd::words_of(change.kind) << " " << narrow(change.path);
}
