// Launcher images and runs for the staging folder's security and fault tests: small packs of
// named files, the launcher run in the 64-bit prefix, and what it left in a folder.
// Header only: the e2e build compiles its *_test.cpp files and the shared image helpers.
#pragma once

#include "e2e_images.h"
#include "wine_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// One file of a pack: its name in the pack and its bytes.
struct PackFile {
    std::string name;
    std::string content;
};

// The Windows path of a launcher image whose two packs hold files, in that order, and then the
// pack side's argrecord.exe as the main executable. Built and installed once per key in a run of
// the test program.
std::string launcher_image(const Prefix& prefix, const std::string& key, const std::vector<PackFile>& files);

struct LauncherRun {
    RunResult run;
    std::vector<ArgRecord> records;  // argrecord.exe's starts: the tool started by the launcher
};

// Runs the image with the command line `"<image>" <tail>`. With tempDir (a Windows path ending
// in a backslash), through withtemp.exe, so that the launcher's TMP and TEMP are tempDir.
LauncherRun run_launcher(const Prefix& prefix, const std::string& image, const std::string& tail,
                         const std::string& tempDir = "");

// A message box text as the launcher ends it: head, then "Please contact us at <address>".
std::string error_text(const std::string& head);

// A file's bytes as a short text that test output can show: its size and an FNV-1a hash.
std::string describe(const std::string& bytes);

// Every entry of a host folder, by name: describe() of a regular file's bytes, "link to X" for a
// symlink, "folder" for a folder. Empty when the folder doesn't exist.
std::map<std::string, std::string> folder_entries(const std::string& linuxDir);

// The files of a pack as folder_entries shows them once extracted (argrecord.exe of the 64-bit
// side, which the 64-bit prefix unpacks, included).
std::map<std::string, std::string> extracted_entries(const std::vector<PackFile>& files);

// Makes the staging folder of the prefix a plain, empty folder now, and again when it ends, so
// that a link, a file or a mount that a test put there never outlives the test.
class FreshStagingFolder {
public:
    explicit FreshStagingFolder(const Prefix& prefix)
        : path_(linux_path(prefix, staging_dir(prefix))) { make_plain_and_empty(); }
    ~FreshStagingFolder() { make_plain_and_empty(); }
    FreshStagingFolder(const FreshStagingFolder&) = delete;
    FreshStagingFolder& operator=(const FreshStagingFolder&) = delete;
    const std::string& linuxPath() const { return path_; }

private:
    void make_plain_and_empty() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);  // a link goes, not what it points to
        std::filesystem::create_directories(path_, ignored);
    }
    std::string path_;
};

// Definitions.

// The shared image helpers (pack_files, embed_packs) are moving into e2e::images: found there or
// in e2e itself, whichever holds them.
namespace images {}

namespace fault_images_detail {

using namespace images;

inline std::string image_dir(const std::string& key) {
    return std::string(E2E_WORK_DIR) + "/fault-images/" + key;
}

// Writes the files into dir and packs them, then the side's argrecord.exe, into one pack.
inline std::string make_pack(const std::string& dir, Side side, const std::vector<PackFile>& files) {
    std::filesystem::create_directories(dir);
    std::vector<std::string> paths;
    for (const PackFile& file : files) {
        paths.push_back(dir + "/" + file.name);
        write_file(paths.back(), file.content);
    }
    paths.push_back(program(side, "argrecord.exe"));
    std::string pack = dir + ".pack";
    pack_files("argrecord.exe", paths, pack);
    return pack;
}

inline void embed(const std::string& x64, const std::string& x86, const std::string& out) {
    embed_packs(x64, x86, out);
}

inline std::string quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace fault_images_detail

inline std::string launcher_image(const Prefix& prefix, const std::string& key, const std::vector<PackFile>& files) {
    static std::map<std::string, std::string> built;
    auto found = built.find(key);
    if (found != built.end()) return found->second;
    std::string dir = fault_images_detail::image_dir(key);
    std::filesystem::remove_all(dir);
    std::string x64 = fault_images_detail::make_pack(dir + "/x64", Side::win64, files);
    std::string x86 = fault_images_detail::make_pack(dir + "/x86", Side::win32, files);
    fault_images_detail::embed(x64, x86, dir + "/launcher.exe");
    std::string image = "C:\\e2e-images\\" + key + ".exe";
    install_file(prefix, dir + "/launcher.exe", image);
    return built[key] = image;
}

inline LauncherRun run_launcher(const Prefix& prefix, const std::string& image, const std::string& tail,
                                const std::string& tempDir) {
    std::string records = fresh_work_dir(prefix) + "args.txt";
    std::string commandLine = fault_images_detail::quoted(image) + " " + tail;
    RunRequest request{commandLine, image, {{"ARGRECORD_OUT", records}}};
    if (!tempDir.empty()) {
        std::string withtemp = fresh_work_dir(prefix) + "withtemp.exe";
        install_file(prefix, program(Side::win32, "withtemp.exe"), withtemp);
        request = RunRequest{fault_images_detail::quoted(withtemp), withtemp,
                             {{"ARGRECORD_OUT", records}, {"WITHTEMP_DIR", tempDir}, {"WITHTEMP_RUN", commandLine}}};
    }
    RunResult run = run_exact(prefix, request);
    return {run, read_argrecords(linux_path(prefix, records))};
}

inline std::string error_text(const std::string& head) {
    return head + " Please contact us at support@example.com";
}

inline std::string describe(const std::string& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::to_string(bytes.size()) + " bytes, hash " + hex;
}

inline std::map<std::string, std::string> folder_entries(const std::string& linuxDir) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    std::error_code missing;
    for (const fs::directory_entry& entry : fs::directory_iterator(linuxDir, missing)) {
        std::string name = entry.path().filename().string();
        if (entry.is_symlink()) entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory()) entries[name] = "folder";
        else entries[name] = describe(read_file(entry.path().string()));
    }
    return entries;
}

inline std::map<std::string, std::string> extracted_entries(const std::vector<PackFile>& files) {
    std::map<std::string, std::string> entries;
    for (const PackFile& file : files) entries[file.name] = describe(file.content);
    entries["argrecord.exe"] = describe(read_file(program(Side::win64, "argrecord.exe")));
    return entries;
}

// The run showed exactly one box with text, and the tool never started.
inline void expect_nothing_launched_and_one_box(const LauncherRun& result, const std::string& text) {
    EXPECT_FALSE(result.run.timedOut) << result.run.report;
    EXPECT_EQ(result.run.exitCode, 0u);
    EXPECT_TRUE(result.records.empty()) << "the tool should not have started";
    ASSERT_EQ(result.run.boxes.size(), 1u) << result.run.report;
    EXPECT_EQ(result.run.boxes[0].caption, "Error");
    EXPECT_EQ(result.run.boxes[0].text, text);
}

}  // namespace e2e
