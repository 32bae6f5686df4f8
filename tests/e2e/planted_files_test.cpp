// What a program of the user's, running without elevation, can plant where the elevated launcher
// works, under Wine: files and links in a staging folder that it made first, links named like
// what the launcher deletes or writes, a link in the temporary directory's path, and names that
// Windows maps to devices. Nothing planted may be loaded or started, nothing outside the staging
// folder touched; each run starts the tool or shows one box.
//
// Wine keeps no security descriptors, so no folder there can be shown to be the launcher's own:
// every run finds a folder of the user's, sets it aside whole and makes a new one, as Windows does
// with every folder but the launcher's own. (The launcher's own folder, cleared rather than
// replaced, is tested over the platform double.)
#include "fault_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace e2e {
namespace {

using images::folder_summary;

const std::vector<PackFile> kPack = {{"settings.dat", "the tool's settings\n"}};

std::string released_image(const Prefix& prefix) { return launcher_image(prefix, "planted", kPack); }

void expect_only_the_pack(const Prefix& prefix) {
    EXPECT_EQ(images::summary(staging_files(prefix)), extracted_entries(kPack));
}

// The first set-aside folder beside the staging folder, as a Linux path.
std::string set_aside_folder(const Prefix& prefix) { return set_aside_linux_path(prefix, 1); }

// A folder made by the user before the first elevated run: an external manifest for the tool
// that names a private assembly, the assembly's folder with a library named like an entry, and a
// library the tool would load from its own folder.
TEST(PlantedUsersFolderStaging, IsReplacedWholeSoNothingPlantedIsLoaded) {
    const Prefix& prefix = prefix64();
    std::string image = released_image(prefix);
    FreshStagingFolder staging(prefix);
    write_file(staging.linuxPath() + "/argrecord.exe.manifest", "<assembly>naming evil.assembly</assembly>");
    fs::create_directories(staging.linuxPath() + "/evil.assembly");
    write_file(staging.linuxPath() + "/evil.assembly/evil.assembly.manifest", "<assembly/>");
    write_file(staging.linuxPath() + "/evil.assembly/settings.dat", "planted");
    write_file(staging.linuxPath() + "/version.dll", "planted");
    write_file(staging.linuxPath() + "/notes.txt", "planted");

    LauncherRun result = run_launcher(prefix, image);

    expect_outcome(result, "", "");
    expect_only_the_pack(prefix);
    EXPECT_FALSE(fs::exists(set_aside_folder(prefix))) << "what was set aside is removed";
}

// A planted library held open without delete sharing can't be deleted. Wine renames a folder
// with a file open in it (Windows refuses, and the run stops before anything is removed: the unit
// tests show it): the library goes aside with its folder, the tool starts beside nothing planted,
// and what stays aside is removed by a later run.
TEST(PlantedHeldLibraryStaging, GoesAsideWithItsFolderAndALaterRunRemovesIt) {
    const Prefix& prefix = prefix64();
    std::string image = released_image(prefix);
    FreshStagingFolder staging(prefix);
    write_file(staging.linuxPath() + "/version.dll", "planted");
    LaunchOptions options;
    options.through = holding_open(staging_dir(prefix) + "\\version.dll");

    LauncherRun result = run_launcher(prefix, image, options);

    expect_outcome(result, "", "");
    expect_only_the_pack(prefix);

    LauncherRun later = run_launcher(prefix, image);

    expect_outcome(later, "", "");
    EXPECT_FALSE(fs::exists(set_aside_folder(prefix) + "/version.dll"));
}

// A read-only planted library goes like any other.
TEST(PlantedReadOnlyLibraryStaging, IsDeletedAndTheToolStarts) {
    const Prefix& prefix = prefix64();
    std::string image = released_image(prefix);
    FreshStagingFolder staging(prefix);
    std::string planted = staging.linuxPath() + "/version.dll";
    write_file(planted, "planted");
    chmod(planted.c_str(), 0444);

    LauncherRun result = run_launcher(prefix, image);

    expect_outcome(result, "", "");
    expect_only_the_pack(prefix);
}

// A link to a folder of someone else's, named like what the launcher deletes: the folder and
// everything in it stay. Wine opens a Unix link as what it leads to, so the removal of the
// set-aside folder leaves the link there rather than remove anything through it. (On Windows the
// link itself is removed: the unit tests show it.)
TEST(PlantedLinkStaging, ALinkNamedLikeAnExecutableIsNeverFollowed) {
    const Prefix& prefix = prefix64();
    std::string image = released_image(prefix);
    FreshStagingFolder staging(prefix);
    std::string target = outside_dir("exe-link-target");
    write_file(target + "/their.exe", "an executable that must stay");
    write_file(target + "/their.dll", "a library that must stay");
    write_file(target + "/thesis.doc", "years of work");
    std::string readOnly = outside_dir("read-only-target") + "/setup.exe";
    write_file(readOnly, "a read-only program of the user's");
    chmod(readOnly.c_str(), 0444);
    std::map<std::string, std::string> before = folder_summary(target);
    fs::create_directory_symlink(target, staging.linuxPath() + "/x.exe");
    fs::create_symlink(target + "/their.dll", staging.linuxPath() + "/old.dll");
    fs::create_directory(staging.linuxPath() + "/sub");
    fs::create_directory_symlink(target, staging.linuxPath() + "/sub/inner");
    fs::create_hard_link(readOnly, staging.linuxPath() + "/linked.exe");

    LauncherRun result = run_launcher(prefix, image);

    EXPECT_EQ(folder_summary(target), before) << "the link's target was changed";
    struct stat mode = {};
    ASSERT_EQ(stat(readOnly.c_str(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0444u) << "the hard-linked file's attributes were changed";
    EXPECT_EQ(read_file(readOnly), "a read-only program of the user's");
    expect_outcome(result, "", "");
    expect_only_the_pack(prefix);
    EXPECT_TRUE(fs::is_symlink(set_aside_folder(prefix) + "/x.exe"));
}

// A hard link under an entry's name (one the deletions leave): the name is removed and the
// entry's file made new, so the linked file keeps its bytes.
TEST(PlantedLinkStaging, AHardLinkAtAnEntrysNameLeavesItsTargetAsItWas) {
    const Prefix& prefix = prefix64();
    std::string image = released_image(prefix);
    FreshStagingFolder staging(prefix);
    std::string victim = outside_dir("hard-link") + "/victim.dat";
    write_file(victim, "a file of someone else's");
    fs::create_hard_link(victim, staging.linuxPath() + "/settings.dat");

    LauncherRun result = run_launcher(prefix, image);

    EXPECT_EQ(read_file(victim), "a file of someone else's");
    expect_outcome(result, "", "");
    expect_only_the_pack(prefix);
}

// The temporary directory's path leads through a link (the user's environment names it): the
// staging folder is made where the link leads, and nothing beside it is touched.
TEST(PlantedTempLinkStaging, TheStagingFolderIsMadeWhereTheLinkLeadsAndNothingElseIsTouched) {
    const Prefix& prefix = prefix64();
    std::string image = released_image(prefix);
    std::string target = outside_dir("temp-link-target");
    write_file(target + "/their.exe", "an executable that must stay");
    write_file(target + "/their.dll", "a library that must stay");
    std::string work = fresh_work_dir(prefix);
    fs::create_directory_symlink(target, linux_path(prefix, work + "temp"));
    LaunchOptions options;
    options.through = with_temp_dir(work + "temp\\");

    LauncherRun result = run_launcher(prefix, image, options);

    expect_outcome(result, "", "");
    images::Files outside = images::folder_files(target);
    EXPECT_EQ(outside["their.exe"], "an executable that must stay");
    EXPECT_EQ(outside["their.dll"], "a library that must stay");
    EXPECT_EQ(outside.size(), 3u) << "only the staging folder is new there";
    EXPECT_EQ(images::summary(images::folder_files(target + "/" + E2E_STAGING_FOLDER_NAME)), extracted_entries(kPack));
}

struct NameCase {
    const char* name;
    const char* entryName;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class PlantedNameStaging : public testing::TestWithParam<NameCase> {};

INSTANTIATE_TEST_SUITE_P(Planted, PlantedNameStaging,
                         testing::Values(NameCase{"DeviceWithExtension", "NUL.dll"},
                                         NameCase{"DeviceWithBlankBeforeTheDot", "nul .txt"},
                                         NameCase{"AuxWithBlank", "AUX .dll"}, NameCase{"ConsoleInput", "CONIN$"},
                                         NameCase{"ComZero", "COM0"}, NameCase{"TrailingDot", "settings.dat."},
                                         NameCase{"TrailingBlank", "settings.dat "}),
                         [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// Windows would write such a name to a device or under another name: the pack is refused before
// anything is touched.
TEST_P(PlantedNameStaging, IsRefusedBeforeAnythingIsWritten) {
    const Prefix& prefix = prefix64();
    std::string dir = images::host_work_dir();
    std::vector<images::CraftedEntry> entries = {{GetParam().entryName, images::zlib_stream("x"), ""},
                                                 {"argrecord.exe", images::zlib_stream(argrecord64()), ""}};
    write_file(dir + "pack.bin", images::craft_pack("argrecord.exe", entries));
    images::embed_packs(dir + "pack.bin", dir + "pack.bin", dir + "start.exe", true);
    FreshStagingFolder staging(prefix);
    write_file(staging.linuxPath() + "/old.dll", "an earlier run's");

    LauncherRun result = run_launcher(prefix, install_launcher(prefix, dir + "start.exe", "names"));

    expect_outcome(result, error_text("Could not load resource!"), "warning");
    images::Files expected = {{"old.dll", "an earlier run's"}};
    EXPECT_EQ(images::summary(staging_files(prefix)), images::summary(expected)) << "nothing deleted or written";
}

}  // namespace
}  // namespace e2e
