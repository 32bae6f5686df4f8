// The staging folder's protection under Wine: a folder or file link planted where the launcher
// writes, and the security descriptor that the launcher gives the folder.
#include "fault_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace e2e {
namespace {

using images::folder_summary;

const std::vector<PackFile> kSettingsPack = {{"settings.dat", "the tool's settings\n"}};

std::string settings_image(const Prefix& prefix) { return launcher_image(prefix, "settings", kSettingsPack); }

// An attacker who can write the user's temp folder swaps the staging folder for a link to a
// folder of theirs (or a system folder): the launcher must neither delete there nor write there.
TEST(SecurityStaging, AFolderLinkInPlaceOfTheStagingFolderIsRefusedAndItsTargetUntouched) {
    const Prefix& prefix = prefix64();
    std::string image = settings_image(prefix);
    FreshStagingFolder staging(prefix);
    std::string target = outside_dir("link-target");
    write_file(target + "/their.exe", "an executable that must stay");
    write_file(target + "/their.dll", "a library that must stay");
    write_file(target + "/marker.txt", "marker");
    std::map<std::string, std::string> before = folder_summary(target);
    fs::remove(staging.linuxPath());
    fs::create_directory_symlink(target, staging.linuxPath());

    LauncherRun result = run_launcher(prefix, image);

    EXPECT_EQ(folder_summary(target), before) << "the link's target was changed";
    expect_outcome(result, error_text("The unpacking folder is not a plain folder!"), "warning");
    EXPECT_TRUE(fs::is_symlink(staging.linuxPath())) << "the link itself should stay as it was";
}

struct FileLinkCase {
    const char* name;
    bool targetExists;  // a dangling link would create a file outside the folder
};

void PrintTo(const FileLinkCase& c, std::ostream* os) { *os << c.name; }

class PlantedFileLinkStaging : public testing::TestWithParam<FileLinkCase> {};

INSTANTIATE_TEST_SUITE_P(Security, PlantedFileLinkStaging,
                         testing::Values(FileLinkCase{"ToAnOutsideFile", true}, FileLinkCase{"Dangling", false}),
                         [](const testing::TestParamInfo<FileLinkCase>& info) { return std::string(info.param.name); });

// The deletion of *.exe and *.dll doesn't reach an entry of another kind: a link planted under its
// name must be replaced by the entry's file, never written through.
TEST_P(PlantedFileLinkStaging, IsReplacedByTheEntryAndTheOutsideFileStaysAsItWas) {
    // The launcher removes a link it finds at an entry's path (a reparse point on Windows) before
    // creating the file. Wine 8 shows a Unix symlink to a file as a plain file (0x20 by path, by
    // handle and by FindFirstFileW), and its DeleteFileW removes the link's target, so no Win32
    // program can tell or remove such a link here; the unit tests cover the launcher's side.
    GTEST_SKIP() << "Wine does not mark a Unix symlink to a file as a reparse point";
    const Prefix& prefix = prefix64();
    std::string image = settings_image(prefix);
    FreshStagingFolder staging(prefix);
    std::string outside = outside_dir("file-link") + "/victim.dat";
    if (GetParam().targetExists) write_file(outside, "a file of someone else's");
    fs::create_symlink(outside, staging.linuxPath() + "/settings.dat");

    LauncherRun result = run_launcher(prefix, image);

    if (GetParam().targetExists)
        EXPECT_EQ(read_file(outside), "a file of someone else's");
    else
        EXPECT_FALSE(fs::exists(outside)) << "the launcher created a file through the dangling link";
    EXPECT_EQ(folder_summary(staging.linuxPath()), extracted_entries(kSettingsPack));
    EXPECT_TRUE(result.run.boxes.empty()) << result.run.report;
    EXPECT_EQ(result.records.size(), 1u) << result.run.report;
}

// secdesc.exe's record: the process's user SID and each path's SDDL (or "error N").
struct Descriptors {
    std::string user;
    std::map<std::string, std::string> byPath;
};

Descriptors read_descriptors(const Prefix& prefix, const std::vector<std::string>& paths,
                             const std::string& applied = "") {
    std::string out = fresh_work_dir(prefix) + "sd.txt";
    std::string commandLine = "secdesc.exe \"" + out + "\"";
    for (const std::string& path : paths) commandLine += " \"" + path + "\"";
    std::vector<std::pair<std::string, std::string>> environment;
    if (!applied.empty()) environment.push_back({"SECDESC_SET", applied});
    std::string installed = fresh_work_dir(prefix) + "secdesc.exe";
    install_file(prefix, program(Side::win64, "secdesc.exe"), installed);
    RunResult run = run_exact(prefix, RunRequest{commandLine, installed, environment});
    EXPECT_EQ(run.exitCode, 0u) << run.report;

    Descriptors result;
    std::stringstream in(read_file(linux_path(prefix, out)));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("user ", 0) == 0) result.user = unescape(line.substr(5));
        if (line.rfind("sd ", 0) != 0) continue;
        size_t tab = line.find('\t');
        result.byPath[unescape(line.substr(3, tab - 3))] = unescape(line.substr(tab + 1));
    }
    return result;
}

// Whether this file system keeps a descriptor that is set on a folder: Wine without extended
// attribute support maps a DACL to Unix mode bits and shows one made from them.
bool descriptors_are_kept(const Prefix& prefix, std::string* shown) {
    std::string probe = fresh_work_dir(prefix) + "probe";
    fs::create_directories(linux_path(prefix, probe));
    *shown = read_descriptors(prefix, {probe}, "O:BAD:P(A;OICI;FA;;;SY)").byPath[probe];
    return shown->find("O:BA") == 0 && shown->find("D:P") != std::string::npos;
}

// Only administrators may change what the elevated tool will load: owner Administrators, a
// protected DACL (nothing inherited from the temp folder, where the user may write), full control
// for SYSTEM and Administrators, read and execute for the user; the files inherit that.
TEST(SecurityStaging, TheFolderAndItsFilesBelongToAdministratorsAndTheUserMayOnlyRead) {
    const Prefix& prefix = prefix64();
    std::string image = settings_image(prefix);
    FreshStagingFolder staging(prefix);
    LauncherRun result = run_launcher(prefix, image);
    ASSERT_TRUE(result.run.boxes.empty()) << result.run.report;
    ASSERT_EQ(result.records.size(), 1u) << result.run.report;

    std::string folder = staging_dir(prefix), file = staging_dir(prefix) + "\\settings.dat";
    Descriptors shown = read_descriptors(prefix, {folder, file});
    ASSERT_EQ(shown.byPath.count(folder), 1u);
    EXPECT_EQ(shown.byPath[folder].rfind("error", 0), std::string::npos) << shown.byPath[folder];
    EXPECT_EQ(shown.byPath[file].rfind("error", 0), std::string::npos) << shown.byPath[file];
    std::string probe;
    if (!descriptors_are_kept(prefix, &probe))
        GTEST_SKIP() << "this Wine keeps no security descriptors (a folder set to "
                        "O:BAD:P(A;OICI;FA;;;SY) reads back as "
                     << probe << "); the staging folder reads " << shown.byPath[folder] << " and its file "
                     << shown.byPath[file];

    const std::string& dacl = shown.byPath[folder];
    EXPECT_EQ(dacl.rfind("O:BA", 0), 0u) << dacl;
    EXPECT_TRUE(dacl.find("D:P(") != std::string::npos || dacl.find("D:PAI(") != std::string::npos) << dacl;
    EXPECT_NE(dacl.find("(A;OICI;FA;;;SY)"), std::string::npos) << dacl;
    EXPECT_NE(dacl.find("(A;OICI;FA;;;BA)"), std::string::npos) << dacl;
    EXPECT_NE(dacl.find("(A;OICI;0x1200a9;;;" + shown.user + ")"), std::string::npos) << dacl;
    EXPECT_EQ(dacl.find(";WD)"), std::string::npos) << "nothing for everyone: " << dacl;
    const std::string& inherited = shown.byPath[file];
    EXPECT_NE(inherited.find("(A;ID;FA;;;SY)"), std::string::npos) << inherited;
    EXPECT_NE(inherited.find("(A;ID;FA;;;BA)"), std::string::npos) << inherited;
    EXPECT_NE(inherited.find("(A;ID;0x1200a9;;;" + shown.user + ")"), std::string::npos) << inherited;
}

}  // namespace
}  // namespace e2e
