// The launcher image as users run it, under Wine: packs embedded into the real linked launcher,
// started from a folder with blanks; what the user sees (the tool starting, or one box) and what
// stays in the staging folder afterwards.
#include "launcher_runs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace e2e {
namespace {

using namespace images;

const size_t kBufferBytes = 16777216;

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
    return pack_payload(
        dir + "decoy/", "decoy.bin",
        {{"tool.exe", read_file(program(Side::win32, "argrecord.exe"))}, {"decoy.txt", "the wrong pack"}});
}

std::string write_host_file(const std::string& path, const std::string& content) {
    write_file(path, content);
    return path;
}

// Installs the host image as "<work>\A B\start.exe" and runs it. The first program of a
// prefix's elevated runs to open a window (a box here) can take Wine ten seconds and more: room
// for that on a slow machine.
LauncherRun run_from_folder_with_blanks(const Prefix& prefix, const std::string& hostImage,
                                        LaunchOptions options = {}) {
    options.timeoutMs = 90000;
    return run_launcher(prefix, install_launcher(prefix, hostImage, "A B"), options);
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
    std::string staging = staging_linux_path(prefix);
    fs::create_directories(staging);
    write_file(staging + "/a.exe", "stale tool");
    write_file(staging + "/b.dll", "stale library");
    write_file(staging + "/keep.txt", "the user's notes");

    LaunchOptions options;
    options.tail = "/x \"a b\"";
    LauncherRun result = run_from_folder_with_blanks(prefix, dir + "start.exe", options);

    expect_outcome(result, "", "");

    // The pack is there whole and nothing else: Wine keeps no descriptors, so the folder is never
    // provably the launcher's own there, and is replaced with everything in it.
    Files expected = payload(expectedSide);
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

// An image whose x64 pack is crafted from the entries (embedded unchecked), beside the decoy.
std::string crafted_image(const std::string& dir, const std::vector<CraftedEntry>& entries, uint32_t entryCount) {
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
    std::string image = crafted_image(
        dir, {{"tool.exe", zlib_stream(argrecord64())}, {"core.dll", damaged}, {"data.txt", zlib_stream("settings")}});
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
    Files files = {{"tool.exe", argrecord64()}, {"big.bin", std::string(kBufferBytes, '\0')}, {"data.txt", "settings"}};
    std::string x64 = pack_payload(dir + "x64/", "packx64.bin", files);
    embed_packs(x64, decoy_pack(dir), dir + "start.exe");
    return {dir + "start.exe", files};
}

// A pack that claims one entry more than it holds: refused before anything is written.
Scenario count_past_the_entries(const std::string& dir) {
    std::string image =
        crafted_image(dir, {{"tool.exe", zlib_stream(argrecord64())}, {"data.txt", zlib_stream("settings")}}, 3);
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

INSTANTIATE_TEST_SUITE_P(
    Outcome, ExtractionStaging,
    testing::Values(
        OutcomeCase{"LinkedLauncherWithoutPacks", linked_launcher_alone, std::string("Resource not found! ") + kContact,
                    "warning"},
        OutcomeCase{"OnlyTheX86Pack", only_the_x86_pack, std::string("Resource not found! ") + kContact, "warning"},
        OutcomeCase{"DamagedSecondStream", damaged_second_stream,
                    std::string("Could not decompress resource! Error: Z_DATA_ERROR. ") + kContact, "error"},
        OutcomeCase{"SecondEntryOneByteTooBig", second_entry_one_byte_too_big,
                    std::string("Could not decompress resource! Error: Z_BUF_ERROR. ") + kContact, "error"},
        OutcomeCase{"EntryFillingTheBuffer", entry_filling_the_buffer, "", ""},
        OutcomeCase{"CountPastTheEntries", count_past_the_entries, std::string("Could not load resource! ") + kContact,
                    "warning"}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST_P(ExtractionStaging, ShowsItsOutcomeAndLeavesItsFiles) {
    const Prefix& prefix = prefix64();
    Scenario scenario = GetParam().build(host_work_dir());
    clear_staging(prefix);

    LauncherRun result = run_from_folder_with_blanks(prefix, scenario.image);

    expect_outcome(result, GetParam().message, GetParam().icon);
    EXPECT_EQ(summary(staging_files(prefix)), summary(scenario.files));
}

// The second entry's file is open in another program that allows no sharing. Wine renames a
// folder with a file open in it (Windows refuses, and the run stops before anything is removed:
// the unit tests show it), so the folder goes aside whole, the held file stays there unharmed,
// and the tool starts from a new folder.
TEST(ExtractionStaging, AFileHeldOpenElsewhereGoesAsideWithItsFolderUnharmed) {
    const Prefix& prefix = prefix64();
    std::string dir = host_work_dir();
    std::string image = crafted_image(dir, {{"tool.exe", zlib_stream(argrecord64())},
                                            {"data.txt", zlib_stream("new settings")},
                                            {"core.dll", zlib_stream("core")}});
    clear_staging(prefix);
    fs::create_directories(staging_linux_path(prefix));
    write_file(linux_path(prefix, staging_dir(prefix) + "\\data.txt"), "settings in use");

    LaunchOptions options;
    options.through = holding_open(staging_dir(prefix) + "\\data.txt");
    LauncherRun result = run_from_folder_with_blanks(prefix, image, options);

    expect_outcome(result, "", "");
    Files expected = {{"tool.exe", argrecord64()}, {"data.txt", "new settings"}, {"core.dll", "core"}};
    EXPECT_EQ(summary(staging_files(prefix)), summary(expected));
    EXPECT_EQ(read_file(set_aside_linux_path(prefix, 1) + "/data.txt"), "settings in use");
    clear_staging(prefix);
}

// The 32-bit machine's pack is missing while the x64 one is there.
TEST(ExtractionWine32, OnlyTheX64PackShowsResourceNotFound) {
    const Prefix& prefix = prefix32();
    std::string dir = host_work_dir();
    std::string x86 = pack_payload(dir + "x86/", "packx86.bin", payload(Side::win32));
    // The decoy's tool is a 32-bit program, which embed's checks refuse in the x64 slot.
    embed_packs(decoy_pack(dir), x86, dir + "both.exe", true);
    rename_resource(dir + "both.exe", "PACKX86", "PACKX89", dir + "start.exe");
    clear_staging(prefix);

    LauncherRun result = run_from_folder_with_blanks(prefix, dir + "start.exe");

    expect_outcome(result, std::string("Resource not found! ") + kContact, "warning");
    EXPECT_EQ(summary(staging_files(prefix)), summary({}));
}

}  // namespace
}  // namespace e2e
