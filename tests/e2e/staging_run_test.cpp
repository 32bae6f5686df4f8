// Whole launcher runs under Wine, beside whole_run_test.cpp, faults_test.cpp and
// security_test.cpp: the launcher ending while the tool runs on, the tool's current directory,
// what the deletions of an earlier run's files take and leave, the launch of a main executable
// that no entry wrote, how entry names are read, a folder in the way of an entry, each kind of
// stream that zlib refuses as a data error, a second start while the tool of the first still
// runs, and a file or a hard link in place of the staging folder.
//
// Every suite here works in the prefix's one staging folder: their names hold "Staging", so ctest
// runs them one at a time (tests/e2e/CMakeLists.txt).
#include "launcher_runs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace e2e {
namespace {

using images::Files;
using images::folder_files;
using images::summary;
using images::utf16le;
using images::varied_bytes;
using Entry = images::CraftedEntry;

// --- Packs ---

// A stream of data with zlib's deflate in the given wrapping: windowBits 15 is zlib's own format,
// 31 gzip, -15 raw deflate. With a dictionary, the stream asks for it (zlib's FDICT flag).
std::string deflate_with(const std::string& data, int windowBits, const std::string& dictionary = "") {
    z_stream z = {};
    if (deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    if (!dictionary.empty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

Entry file_entry(const std::string& name, const std::string& content) {
    return {name, images::zlib_stream(content), ""};
}

// An image whose x64 pack holds the entries (embedded as they are, unchecked), beside an x86
// pack whose only file, decoy.txt, would show that the wrong pack was taken.
std::string image_of(const std::string& mainName, const std::vector<Entry>& entries) {
    std::string dir = images::host_work_dir();
    write_file(dir + "packx64.bin", images::craft_pack(mainName, entries));
    write_file(dir + "packx86.bin", images::craft_pack("decoy.exe", {file_entry("decoy.txt", "the wrong pack")}));
    images::embed_packs(dir + "packx64.bin", dir + "packx86.bin", dir + "start.exe", true);
    return dir + "start.exe";
}

// The usual image: a data file, the argrecord stand-in as the tool, a library.
std::string tool_image() {
    return image_of("tool.exe", {file_entry("data.txt", "new settings"), file_entry("tool.exe", argrecord64()),
                                 file_entry("ui.dll", "ui library")});
}

// --- Running the launcher ---

LaunchOptions with_tail(const std::string& tail) {
    LaunchOptions options;
    options.tail = tail;
    return options;
}

// Installs the host image as "<work>\Quorvel Tools\start.exe" and runs it, by default in a
// current folder of its own ("<work>\current folder\").
LauncherRun start_launcher(const Prefix& prefix, const std::string& hostImage, LaunchOptions options = {}) {
    std::string image = install_launcher(prefix, hostImage, "Quorvel Tools");
    if (options.workingDir.empty()) options.workingDir = fresh_work_dir(prefix) + "current folder\\";
    return run_launcher(prefix, image, options);
}

// --- The run as a whole ---

// The launcher doesn't wait for the tool: the tool stays for ten minutes, the watch ends the
// process tree after a few seconds, and the launcher's exit code is still its own 0 (a process
// the watch ends gets 251).
TEST(RunStaging, TheLauncherEndsWithZeroWhileTheToolRunsOn) {
    const Prefix& prefix = prefix64();
    std::string image = tool_image();
    clear_staging(prefix);
    LaunchOptions options;
    options.environment = {{"ARGRECORD_STAY_MS", "600000"}};
    options.timeoutMs = 6000;

    LauncherRun result = start_launcher(prefix, image, options);

    ASSERT_TRUE(result.run.started) << result.run.report;
    EXPECT_TRUE(result.run.timedOut) << "the tool should still run when the watch ends\n" << result.run.report;
    EXPECT_EQ(result.run.exitCode, 0u) << "the launcher should have ended by itself\n" << result.run.report;
    EXPECT_TRUE(result.run.boxes.empty()) << result.run.report;
    EXPECT_EQ(result.records.size(), 1u) << result.run.report;
}

// The tool is created suspended as soon as its main executable is written and checked, and let
// run once the last file is written. A later entry that fails ends it before it ran: no record,
// and nothing left running (a tool that ran would stay ten minutes, and the watch would run out
// of time); the box is the entry's. The same pack whole starts the tool with the launcher's tail.
TEST(RunStaging, ALaterEntryThatFailsEndsTheToolBeforeItRanAndAWholePackStartsIt) {
    const Prefix& prefix = prefix64();
    std::string damaged = images::zlib_stream("ui library");
    damaged.back() ^= 0x01;  // its Adler-32: a data error once inflated
    std::string broken = image_of(
        "tool.exe",
        {file_entry("data.txt", "new settings"), file_entry("tool.exe", argrecord64()), {"ui.dll", damaged, ""}});
    clear_staging(prefix);
    LaunchOptions options = with_tail("/x \"a b\"");
    options.environment = {{"ARGRECORD_STAY_MS", "600000"}};
    options.timeoutMs = 20000;

    LauncherRun failed = start_launcher(prefix, broken, options);

    EXPECT_FALSE(failed.run.timedOut) << "a tool was left running\n" << failed.run.report;
    expect_outcome(failed, std::string("Could not decompress resource! Error: Z_DATA_ERROR. ") + kContact, "error");
    Files expected = {{"data.txt", "new settings"}, {"tool.exe", argrecord64()}, {"ui.dll", ""}};
    EXPECT_EQ(summary(staging_files(prefix)), summary(expected));

    options.environment.clear();
    LauncherRun whole = start_launcher(prefix, tool_image(), options);

    expect_outcome(whole, "", "");
    ASSERT_EQ(whole.records.size(), 1u) << whole.run.report;
    std::string tool = staging_dir(prefix) + "\\tool.exe";
    EXPECT_EQ(whole.records[0].module, tool);
    EXPECT_EQ(whole.records[0].commandLine, "\"" + tool + "\" /x \"a b\"");
}

// The tool gets the launcher's current directory, not the staging folder, and its environment.
TEST(RunStaging, TheToolStartsInTheLaunchersCurrentDirectoryWithItsEnvironment) {
    const Prefix& prefix = prefix64();
    std::string image = tool_image();
    clear_staging(prefix);
    LaunchOptions options;
    options.workingDir = fresh_work_dir(prefix) + "current folder\\";

    LauncherRun result = start_launcher(prefix, image, options);

    expect_outcome(result, "", "");
    // ARGRECORD_OUT came through the launcher's environment, or there would be no record.
    ASSERT_EQ(result.records.size(), 1u) << result.run.report;
    EXPECT_EQ(result.records[0].cwd + "\\", options.workingDir);
    EXPECT_EQ(result.records[0].module, staging_dir(prefix) + "\\tool.exe");
}

// The first run under a user account: the folder is made, both deletions find nothing, and
// nothing is shown.
TEST(RunStaging, AFirstRunMakesTheStagingFolderAndShowsNothing) {
    const Prefix& prefix = prefix64();
    std::string image = tool_image();
    clear_staging(prefix);
    ASSERT_TRUE(fs::is_directory(fs::path(staging_linux_path(prefix)).parent_path())) << "the temporary folder";

    LauncherRun result = start_launcher(prefix, image);

    expect_outcome(result, "", "");
    EXPECT_EQ(result.records.size(), 1u) << result.run.report;
    EXPECT_TRUE(fs::is_directory(staging_linux_path(prefix)));
    Files expected = {{"data.txt", "new settings"}, {"tool.exe", argrecord64()}, {"ui.dll", "ui library"}};
    EXPECT_EQ(summary(staging_files(prefix)), summary(expected));
}

// Wine keeps no descriptors, so a folder there is never provably the launcher's own: whatever its
// names (executables and libraries in any case, other files, a folder), it is replaced whole. (The
// launcher's own folder keeps what isn't an executable or library: the unit tests show it.)
TEST(RunStaging, AFolderUnderWineIsReplacedWholeWhateverItsNames) {
    const Prefix& prefix = prefix64();
    std::string image = tool_image();
    clear_staging(prefix);
    std::string dir = staging_linux_path(prefix);
    fs::create_directories(dir + "/saved results");
    Files stale = {{"OLD TOOL.EXE", "old tool"},
                   {"Helper.Dll", "old helper"},
                   {"tool.exe", "an older tool"},
                   {"ui.dll", "an older library, longer than the new one"}};
    Files others = {{"notes.txt", "the user's notes"},
                    {"readme.exe.txt", "another file"},
                    {"exe", "no extension"},
                    {"data.dll.bak", "a backup"},
                    {"saved results", "<folder>"}};
    for (const auto& file : stale) write_file(dir + "/" + file.first, file.second);
    for (const auto& file : others)
        if (file.second != "<folder>") write_file(dir + "/" + file.first, file.second);

    LauncherRun result = start_launcher(prefix, image);

    expect_outcome(result, "", "");
    EXPECT_EQ(result.records.size(), 1u) << result.run.report;
    Files expected;
    expected["data.txt"] = "new settings";
    expected["tool.exe"] = argrecord64();
    expected["ui.dll"] = "ui library";
    EXPECT_EQ(summary(staging_files(prefix)), summary(expected));
}

// --- The launch of the named main executable, written by no entry ---

struct NamedMainCase {
    const char* name;
    std::vector<std::string> entryNames;  // the pack's entries, none of them the main executable
};

void PrintTo(const NamedMainCase& c, std::ostream* os) { *os << c.name; }

class RunNamedMainStaging : public testing::TestWithParam<NamedMainCase> {};

INSTANTIATE_TEST_SUITE_P(Launch, RunNamedMainStaging,
                         testing::Values(NamedMainCase{"EmptyPack", {}},
                                         NamedMainCase{"NoEntryOfThatName", {"data.txt", "ui.dll"}}),
                         [](const testing::TestParamInfo<NamedMainCase>& info) {
                             return std::string(info.param.name);
                         });

// A main executable that no entry writes would be whatever lies at its path: a file that the
// deletions leave ("*.run" is neither pattern), which Windows would start whatever its extension.
// The pack is refused before anything is touched, and nothing starts.
TEST_P(RunNamedMainStaging, IsRefusedAndWhatLiesAtItsPathNeverStarts) {
    const Prefix& prefix = prefix64();
    std::vector<Entry> entries;
    for (const std::string& name : GetParam().entryNames) entries.push_back(file_entry(name, "content of " + name));
    std::string image = image_of("tool.run", entries);
    clear_staging(prefix);
    fs::create_directories(staging_linux_path(prefix));
    write_file(staging_linux_path(prefix) + "/tool.run", argrecord64());

    LauncherRun result = start_launcher(prefix, image, with_tail("--from earlier"));

    expect_outcome(result, std::string("Could not load resource! ") + kContact, "warning");
    Files expected = {{"tool.run", argrecord64()}};
    EXPECT_EQ(summary(staging_files(prefix)), summary(expected));
}

// --- Entry names and strides ---

// A name is the text before its NUL, whatever stands after it in the field; names beyond ASCII
// reach the file system whole; an entry whose stream ends before its compressed size is written,
// and the next entry is read after the compressed size; of two entries with one name, the later
// one's file stays.
TEST(RunNamesStaging, NamesAreReadUpToTheirNulAndTheLaterOfTwoEntriesWins) {
    const Prefix& prefix = prefix64();
    const std::string unicodeName = "Zo\xC3\xAB \xE2\x9C\x93 notes \xF0\x9F\x98\x80.txt";
    std::string shortStream = images::zlib_stream("ends early") + varied_bytes(37, 9);
    std::string image = image_of(
        "tool.exe", {file_entry("dup.txt", "the first"),
                     // After the NUL: the tail of a longer, earlier name, as the release packs have it.
                     {unicodeName, images::zlib_stream("beyond ASCII"), utf16le("ger name.exe") + std::string(2, '\0')},
                     {"early.bin", shortStream, ""},
                     {"dup.txt", images::zlib_stream("the second"), utf16le("junk.dll")},
                     file_entry("tool.exe", argrecord64())});
    clear_staging(prefix);

    LauncherRun result = start_launcher(prefix, image);

    expect_outcome(result, "", "");
    EXPECT_EQ(result.records.size(), 1u) << result.run.report;
    Files expected = {{"dup.txt", "the second"},
                      {unicodeName, "beyond ASCII"},
                      {"early.bin", "ends early"},
                      {"tool.exe", argrecord64()}};
    EXPECT_EQ(summary(staging_files(prefix)), summary(expected));
}

// --- An entry's file that can't be created ---

// A folder bears the second entry's name. Under Wine it goes with the folder it is in, which is
// replaced, and every entry is written. (In the launcher's own folder such a folder stays and ends
// the extraction: the unit tests show it.)
TEST(RunBlockedStaging, AFolderOfAnEntrysNameGoesWithTheReplacedFolder) {
    const Prefix& prefix = prefix64();
    std::string image =
        image_of("tool.exe", {file_entry("tool.exe", argrecord64()), file_entry("settings.ini", "new settings"),
                              file_entry("ui.dll", "ui library")});
    clear_staging(prefix);
    fs::create_directories(staging_linux_path(prefix) + "/settings.ini");

    LauncherRun result = start_launcher(prefix, image);

    expect_outcome(result, "", "");
    Files expected = {{"tool.exe", argrecord64()}, {"settings.ini", "new settings"}, {"ui.dll", "ui library"}};
    EXPECT_EQ(summary(staging_files(prefix)), summary(expected));
}

// --- An entry that can't be inflated ---

struct DamageCase {
    const char* name;
    std::function<std::string()> stream;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

const std::string& damage_content() {
    static const std::string content = varied_bytes(50000, 4);
    return content;
}

class RunDamagedStaging : public testing::TestWithParam<DamageCase> {};

INSTANTIATE_TEST_SUITE_P(Entry, RunDamagedStaging,
                         testing::Values(DamageCase{"CompressedSizeZero", [] { return std::string(); }},
                                         DamageCase{"CutShort",
                                                    [] {
                                                        std::string s = images::zlib_stream(damage_content());
                                                        return s.substr(0, s.size() / 2);
                                                    }},
                                         DamageCase{"WrongAdler32",
                                                    [] {
                                                        std::string s = images::zlib_stream(damage_content());
                                                        s.back() ^= 0x01;
                                                        return s;
                                                    }},
                                         DamageCase{"Gzip", [] { return deflate_with(damage_content(), 31); }},
                                         DamageCase{"RawDeflate", [] { return deflate_with(damage_content(), -15); }},
                                         DamageCase{"PresetDictionary",
                                                    [] { return deflate_with(damage_content(), 15, "a dictionary"); }}),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// zlib refuses each of these with Z_DATA_ERROR; the entry's file stays empty, the next one is
// never written, nothing starts.
TEST_P(RunDamagedStaging, LeavesTheEntrysFileEmptyAndShowsADataError) {
    const Prefix& prefix = prefix64();
    std::string damaged = GetParam().stream();
    ASSERT_EQ(images::inflate_result(damaged), Z_DATA_ERROR) << "the damage should be a data error to zlib";
    std::string image = image_of(
        "tool.exe",
        {file_entry("tool.exe", argrecord64()), {"core.dll", damaged, ""}, file_entry("data.txt", "settings")});
    clear_staging(prefix);

    LauncherRun result = start_launcher(prefix, image);

    expect_outcome(result, std::string("Could not decompress resource! Error: Z_DATA_ERROR. ") + kContact, "error");
    Files expected = {{"tool.exe", argrecord64()}, {"core.dll", ""}};
    EXPECT_EQ(summary(staging_files(prefix)), summary(expected));
}

// --- Started again while the tool of the first start runs ---

// Wine renames the folder of a running tool (Windows refuses, and the run stops before anything
// is removed; in the launcher's own folder the running tool's file can't be deleted and stops the
// run: the unit tests show both). So the second start sets the first start's folder aside and
// starts its tool from a new one, and the first tool runs on untouched.
TEST(RunAgainStaging, WhileTheFirstToolStillRunsTheSecondStartStartsFromANewFolder) {
    const Prefix& prefix = prefix64();
    std::string image = tool_image();
    clear_staging(prefix);

    LaunchOptions firstStart;
    firstStart.environment = {{"ARGRECORD_STAY_MS", "10000"}};
    firstStart.timeoutMs = 60000;
    firstStart.argsFile = fresh_work_dir(prefix) + "first-args.txt";
    LauncherRun first;
    std::string firstError;
    std::thread firstRun([&] {
        try {
            first = start_launcher(prefix, image, firstStart);
        } catch (const std::exception& e) {
            firstError = e.what();
        }
    });
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable()) thread.join();
        }
    } join{firstRun};

    // The first tool runs once it has written its record; it stays ten seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read_argrecords(linux_path(prefix, firstStart.argsFile)).empty() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(read_argrecords(linux_path(prefix, firstStart.argsFile)).size(), 1u)
        << "the first start's tool should be running";
    write_file(staging_linux_path(prefix) + "/data.txt", "changed while the tool ran");

    LauncherRun second = start_launcher(prefix, image, with_tail("/second"));

    expect_outcome(second, "", "");
    Files expected = {{"data.txt", "new settings"}, {"tool.exe", argrecord64()}, {"ui.dll", "ui library"}};
    EXPECT_EQ(summary(staging_files(prefix)), summary(expected));

    firstRun.join();
    ASSERT_TRUE(firstError.empty()) << firstError;
    EXPECT_FALSE(first.run.timedOut) << first.run.report;
    EXPECT_TRUE(first.run.boxes.empty()) << first.run.report;
    ASSERT_EQ(first.records.size(), 1u) << first.run.report;
    EXPECT_EQ(first.records[0].commandLine, "\"" + staging_dir(prefix) + "\\tool.exe\" /x");
}

// --- A file or a hard link in place of the staging folder ---

// What a program of the user's plants at the staging name is set aside as the name itself, so
// that one file can't stop every run: the tool starts from a new folder, and a hard link to a
// file of the user's is removed as a name, the file kept whole under its other name.
TEST(RunFolderStaging, AFileOrAHardLinkInTheWayOfTheStagingFolderIsSetAsideAndTheToolStarts) {
    const Prefix& prefix = prefix64();
    std::string image = tool_image();
    // Beside the staging name in the temporary folder (a hard link needs the same file system).
    std::string outside = staging_linux_path(prefix) + "-notes.txt";
    write_file(outside, "the user's notes");
    for (bool hardLink : {false, true}) {
        SCOPED_TRACE(hardLink ? "a hard link" : "a file");
        clear_staging(prefix);
        if (hardLink) {
            fs::create_hard_link(outside, staging_linux_path(prefix));
        } else {
            write_file(staging_linux_path(prefix), "a file of that name");
        }

        LauncherRun result = start_launcher(prefix, image, with_tail("/x"));

        EXPECT_TRUE(result.run.boxes.empty()) << result.run.report;
        ASSERT_EQ(result.records.size(), 1u) << result.run.report;
        EXPECT_EQ(result.records[0].commandLine, "\"" + staging_dir(prefix) + "\\tool.exe\" /x");
        EXPECT_TRUE(fs::is_directory(staging_linux_path(prefix)));
        EXPECT_FALSE(fs::exists(staging_linux_path(prefix) + ".old-1")) << "what was set aside is removed";
        EXPECT_EQ(read_file(outside), "the user's notes");
    }
    clear_staging(prefix);
    fs::remove(outside);
}

}  // namespace
}  // namespace e2e
