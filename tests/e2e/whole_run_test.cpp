// The launcher image as users run it, under Wine: packs embedded into the real linked launcher,
// started from a folder with blanks; what the user sees (the tool starting, or one box) and what
// stays in the staging folder afterwards.
#include "e2e_images.h"
#include "wine_run.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace e2e {
namespace {

using namespace images;

const char* const kContact = "Please contact us at support@example.com";
const size_t kBufferBytes = 16777216;


// Bytes that deflate doesn't shrink to nothing, so inflation crosses several blocks.
std::string varied_bytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<char>(seed >> 24);
    }
    return bytes;
}

std::string side_name(Side side) { return side == Side::win64 ? "x64" : "x86"; }

// The files of one side's pack: the argrecord stand-in as the tool, two libraries and a data
// file, each marked with its side so that the extracted files tell which pack was used.
Files payload(Side side) {
    return {{"tool.exe", read_file(program(side, "argrecord.exe"))},
            {"core.dll", "core " + side_name(side) + varied_bytes(40000, 1)},
            {"ui.dll", "ui " + side_name(side) + varied_bytes(30000, 2)},
            {"data.txt", "settings for " + side_name(side) + "\r\n"}};
}

// Writes the files into dir and packs them with launcher-pack, the tool first.
std::string pack_payload(const std::string& dir, const std::string& packName, const Files& files) {
    std::vector<std::string> paths = {dir + "tool.exe"};
    for (const auto& file : files)
        if (file.first != "tool.exe") paths.push_back(dir + file.first);
    fs::create_directories(dir);
    for (const auto& file : files) write_file(dir + file.first, file.second);
    std::string pack = dir + packName;
    pack_files("tool.exe", paths, pack);
    return pack;
}

// A valid pack whose files differ from every case's own: if the launcher took the wrong pack,
// decoy.txt would appear in the staging folder and its tool.exe start.
std::string decoy_pack(const std::string& dir) {
    return pack_payload(dir + "decoy/", "decoy.bin", {{"tool.exe", read_file(program(Side::win32, "argrecord.exe"))},
                                                      {"decoy.txt", "the wrong pack"}});
}

std::string write_host_file(const std::string& path, const std::string& content) {
    write_file(path, content);
    return path;
}

// The staging folder of the prefix, emptied: the tests of one prefix run one at a time.
void clear_staging(const Prefix& prefix) { fs::remove_all(linux_path(prefix, staging_dir(prefix))); }

Files staging_files(const Prefix& prefix) { return folder_files(linux_path(prefix, staging_dir(prefix))); }

struct LauncherRun {
    RunResult run;
    std::vector<ArgRecord> records;  // starts of the argrecord stand-in: the tool started
};

// Installs the host image as "<work>\A B\start.exe" and runs it with "<quoted path> " + tail.
// With holdFile set, holdfile.exe runs the launcher while it holds that file open unshared.
LauncherRun run_launcher(const Prefix& prefix, const std::string& hostImage, const std::string& tail,
                         const std::string& holdFile = "") {
    std::string dir = fresh_work_dir(prefix);
    std::string image = dir + "A B\\start.exe";
    install_file(prefix, hostImage, image);
    std::string out = dir + "args.txt";
    std::string commandLine = "\"" + image + "\" " + tail;
    RunRequest request{commandLine, image, {{"ARGRECORD_OUT", out}}};
    if (!holdFile.empty()) {
        std::string holder = dir + "holdfile.exe";
        install_file(prefix, program(Side::win32, "holdfile.exe"), holder);
        request = RunRequest{"\"" + holder + "\"", holder,
                             {{"ARGRECORD_OUT", out}, {"HOLDFILE_PATH", holdFile}, {"HOLDFILE_RUN", commandLine}}};
    }
    // The first program of a prefix's elevated runs to open a window (a box here) can take Wine
    // ten seconds and more: room for that on a slow machine.
    request.timeoutMs = 90000;
    RunResult run = run_exact(prefix, request);
    return {run, read_argrecords(linux_path(prefix, out))};
}

// --- A whole run that succeeds ---

// Runs an image carrying both sides' payloads over a staging folder left by an earlier run, and
// checks what the machine's side must give.
void check_whole_run(const Prefix& prefix, Side expectedSide) {
    std::string dir = host_work_dir();
    std::string x64 = pack_payload(dir + "x64/", "packx64.bin", payload(Side::win64));
    std::string x86 = pack_payload(dir + "x86/", "packx86.bin", payload(Side::win32));
    embed_packs(x64, x86, dir + "start.exe");

    clear_staging(prefix);
    std::string staging = linux_path(prefix, staging_dir(prefix));
    fs::create_directories(staging);
    write_file(staging + "/a.exe", "stale tool");
    write_file(staging + "/b.dll", "stale library");
    write_file(staging + "/keep.txt", "the user's notes");

    LauncherRun result = run_launcher(prefix, dir + "start.exe", "/x \"a b\"");

    ASSERT_TRUE(result.run.started) << result.run.report;
    EXPECT_FALSE(result.run.timedOut) << result.run.report;
    EXPECT_EQ(result.run.exitCode, 0u);
    EXPECT_TRUE(result.run.boxes.empty()) << result.run.report;

    // The stale executable and library are gone, the other file stays, the pack is there whole.
    Files expected = payload(expectedSide);
    expected["keep.txt"] = "the user's notes";
    EXPECT_EQ(summary(staging_files(prefix)), summary(expected));

    ASSERT_EQ(result.records.size(), 1u) << "the tool should start once\n" << result.run.report;
    const ArgRecord& tool = result.records[0];
    std::string toolPath = staging_dir(prefix) + "\\tool.exe";
    EXPECT_EQ(tool.commandLine, "\"" + toolPath + "\" /x \"a b\"");
    EXPECT_EQ(tool.module, toolPath);
    EXPECT_EQ(tool.arch, side_name(expectedSide));
}

TEST(WholeRunStaging, On64BitWindowsTheX64ToolStartsFromTheStagingFolderWithTheArguments) {
    check_whole_run(prefix64(), Side::win64);
}

TEST(WholeRunWine32, On32BitWindowsTheX86ToolStartsFromTheStagingFolderWithTheArguments) {
    check_whole_run(prefix32(), Side::win32);
}

// --- Each way extraction ends, with what it leaves ---

struct Scenario {
    std::string image;  // host path of the launcher image to run
    Files files;        // what the staging folder holds afterwards
};

std::string argrecord64() { return read_file(program(Side::win64, "argrecord.exe")); }

// An image whose x64 pack is crafted from the entries (embedded unchecked), beside the decoy.
std::string crafted_image(const std::string& dir, const std::vector<CraftedEntry>& entries,
                          uint32_t entryCount) {
    std::string pack = write_host_file(dir + "packx64.bin", craft_pack("tool.exe", entries, entryCount));
    embed_packs(pack, decoy_pack(dir), dir + "start.exe", true);
    return dir + "start.exe";
}

std::string crafted_image(const std::string& dir, const std::vector<CraftedEntry>& entries) {
    return crafted_image(dir, entries, static_cast<uint32_t>(entries.size()));
}

Scenario linked_launcher_alone(const std::string&) { return {linked_launcher(), {}}; }

// The machine's pack is missing while the other one is there: no fallback to the other.
Scenario only_the_x86_pack(const std::string& dir) {
    std::string x64 = pack_payload(dir + "x64/", "packx64.bin", payload(Side::win64));
    embed_packs(x64, decoy_pack(dir), dir + "both.exe");
    rename_resource(dir + "both.exe", "PACKX64", "PACKX60", dir + "start.exe");
    return {dir + "start.exe", {}};
}

Scenario damaged_second_stream(const std::string& dir) {
    std::string damaged = zlib_stream(varied_bytes(20000, 3));
    damaged[damaged.size() / 2] ^= 0x55;
    if (inflate_result(damaged) != Z_DATA_ERROR) throw std::logic_error("the damage isn't a data error");
    std::string image = crafted_image(dir, {{"tool.exe", zlib_stream(argrecord64())},
                                            {"core.dll", damaged},
                                            {"data.txt", zlib_stream("settings")}});
    return {image, {{"tool.exe", argrecord64()}, {"core.dll", ""}}};
}

Scenario second_entry_one_byte_too_big(const std::string& dir) {
    std::string image = crafted_image(dir, {{"tool.exe", zlib_stream(argrecord64())},
                                            {"big.bin", zlib_stream(std::string(kBufferBytes + 1, '\0'))},
                                            {"data.txt", zlib_stream("settings")}});
    return {image, {{"tool.exe", argrecord64()}, {"big.bin", ""}}};
}

// The largest entry there can be, made by launcher-pack as a release would make it.
Scenario entry_filling_the_buffer(const std::string& dir) {
    Files files = {{"tool.exe", argrecord64()}, {"big.bin", std::string(kBufferBytes, '\0')},
                   {"data.txt", "settings"}};
    std::string x64 = pack_payload(dir + "x64/", "packx64.bin", files);
    embed_packs(x64, decoy_pack(dir), dir + "start.exe");
    return {dir + "start.exe", files};
}

// A pack that claims one entry more than it holds: refused before anything is written.
Scenario count_past_the_entries(const std::string& dir) {
    std::string image = crafted_image(dir, {{"tool.exe", zlib_stream(argrecord64())},
                                            {"data.txt", zlib_stream("settings")}}, 3);
    return {image, {}};
}

struct OutcomeCase {
    const char* name;
    std::function<Scenario(const std::string& dir)> build;
    std::string message;  // the box's text; empty: no box, the tool starts
    const char* icon;
};

// Names the case in test output.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class ExtractionStaging : public testing::TestWithParam<OutcomeCase> {};

INSTANTIATE_TEST_SUITE_P(Outcome, ExtractionStaging, testing::Values(
    OutcomeCase{"LinkedLauncherWithoutPacks", linked_launcher_alone,
                std::string("Resource not found! ") + kContact, "warning"},
    OutcomeCase{"OnlyTheX86Pack", only_the_x86_pack, std::string("Resource not found! ") + kContact, "warning"},
    OutcomeCase{"DamagedSecondStream", damaged_second_stream,
                std::string("Could not decompress resource! Error: Z_DATA_ERROR. ") + kContact, "error"},
    OutcomeCase{"SecondEntryOneByteTooBig", second_entry_one_byte_too_big,
                std::string("Could not decompress resource! Error: Z_BUF_ERROR. ") + kContact, "error"},
    OutcomeCase{"EntryFillingTheBuffer", entry_filling_the_buffer, "", ""},
    OutcomeCase{"CountPastTheEntries", count_past_the_entries,
                std::string("Could not load resource! ") + kContact, "warning"}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// One box or the tool's start, never both; exit code 0 either way.
void check_outcome(const LauncherRun& result, const std::string& message, const std::string& icon) {
    ASSERT_TRUE(result.run.started) << result.run.report;
    EXPECT_FALSE(result.run.timedOut) << result.run.report;
    EXPECT_EQ(result.run.exitCode, 0u);
    if (message.empty()) {
        EXPECT_TRUE(result.run.boxes.empty()) << result.run.report;
        EXPECT_EQ(result.records.size(), 1u) << "the tool should start once\n" << result.run.report;
        return;
    }
    EXPECT_TRUE(result.records.empty()) << "nothing should have started\n" << result.run.report;
    ASSERT_EQ(result.run.boxes.size(), 1u) << result.run.report;
    const Box& box = result.run.boxes[0];
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, message);
    EXPECT_EQ(box.icon, icon);
    EXPECT_EQ(box.buttons, "1") << "OK alone";
}

TEST_P(ExtractionStaging, ShowsItsOutcomeAndLeavesItsFiles) {
    const Prefix& prefix = prefix64();
    Scenario scenario = GetParam().build(host_work_dir());
    clear_staging(prefix);

    LauncherRun result = run_launcher(prefix, scenario.image, "/x");

    check_outcome(result, GetParam().message, GetParam().icon);
    EXPECT_EQ(summary(staging_files(prefix)), summary(scenario.files));
}

// The second entry's file is open in another program that allows no sharing.
TEST(ExtractionStaging, AFileHeldOpenElsewhereCantBeCreatedAndEndsTheExtraction) {
    const Prefix& prefix = prefix64();
    std::string dir = host_work_dir();
    std::string image = crafted_image(dir, {{"tool.exe", zlib_stream(argrecord64())},
                                            {"data.txt", zlib_stream("new settings")},
                                            {"core.dll", zlib_stream("core")}});
    clear_staging(prefix);
    fs::create_directories(linux_path(prefix, staging_dir(prefix)));
    write_file(linux_path(prefix, staging_dir(prefix) + "\\data.txt"), "settings in use");

    LauncherRun result = run_launcher(prefix, image, "/x", staging_dir(prefix) + "\\data.txt");

    check_outcome(result, std::string("Could not create resource file! ") + kContact, "warning");
    Files expected = {{"tool.exe", argrecord64()}, {"data.txt", "settings in use"}};
    EXPECT_EQ(summary(staging_files(prefix)), summary(expected));
}

// The 32-bit machine's pack is missing while the x64 one is there.
TEST(ExtractionWine32, OnlyTheX64PackShowsResourceNotFound) {
    const Prefix& prefix = prefix32();
    std::string dir = host_work_dir();
    std::string x86 = pack_payload(dir + "x86/", "packx86.bin", payload(Side::win32));
    embed_packs(decoy_pack(dir), x86, dir + "both.exe");
    rename_resource(dir + "both.exe", "PACKX86", "PACKX89", dir + "start.exe");
    clear_staging(prefix);

    LauncherRun result = run_launcher(prefix, dir + "start.exe", "/x");

    check_outcome(result, std::string("Resource not found! ") + kContact, "warning");
    EXPECT_EQ(summary(staging_files(prefix)), summary({}));
}

}  // namespace
}  // namespace e2e
