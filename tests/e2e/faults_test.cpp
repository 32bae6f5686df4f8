// Real faults around the staging folder under Wine: a full disk, a file nobody may write, long and
// unusual temp folder paths, and two launchers at the same moment.
#include "fault_images.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace e2e {
namespace {

using images::describe;
using images::folder_summary;

// A tmpfs of a few MiB mounted over a folder for the guard's life: a real "disk full".
class SmallDisk {
  public:
    SmallDisk(const std::string& path, const std::string& size) : path_(path) {
        std::string options = "size=" + size;
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) error_ = strerror(errno);
    }
    ~SmallDisk() {
        if (error_.empty() && umount(path_.c_str()) != 0) umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    const std::string& error() const { return error_; }  // empty when mounted

  private:
    std::string path_;
    std::string error_;
};

// The ext4 immutable flag on a file for the guard's life: not even root may change or delete it.
class Immutable {
  public:
    explicit Immutable(const std::string& path) : path_(path) {
        if (!set(true)) error_ = strerror(errno);
    }
    ~Immutable() {
        if (error_.empty()) set(false);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    const std::string& error() const { return error_; }       // empty when set
    void moved_to(const std::string& path) { path_ = path; }  // where the file is now

  private:
    bool set(bool on) {
        int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return done;
    }
    std::string path_;
    std::string error_;
};

// The disk fills up in the middle of the second entry: the user must hear of it, and the tool
// must not start from a cut file.
TEST(FaultsStaging, ADiskThatFillsInTheMiddleOfAnEntryEndsWithTheWriteMessage) {
    const Prefix& prefix = prefix64();
    const std::vector<PackFile> files = {{"first.dat", "a small first entry"}, {"big.dat", std::string(4 << 20, 'z')}};
    std::string image = launcher_image(prefix, "bigentry", files);
    FreshStagingFolder staging(prefix);
    // Mounted over the temp folder, not the staging folder: a mount point is a mounted-folder
    // reparse point, which the launcher refuses to work in.
    SmallDisk disk(fs::path(staging.linuxPath()).parent_path().string(), "2m");
    if (!disk.error().empty()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk.error();
    fs::create_directories(staging.linuxPath());

    LauncherRun result = run_launcher(prefix, image);

    expect_outcome(result, error_text("Could not write resource file!"), "warning");
    std::map<std::string, std::string> left = folder_summary(staging.linuxPath());
    EXPECT_EQ(left["first.dat"], describe(files[0].content));
    EXPECT_EQ(left.count("argrecord.exe"), 0u);
    uintmax_t cut = fs::file_size(staging.linuxPath() + "/big.dat");
    EXPECT_LT(cut, files[1].content.size()) << "big.dat can't fit a 2 MiB disk";
    std::cout << "left on the full disk: big.dat of " << cut << " bytes\n";
}

// A library of an earlier run that the Unix side can't unlink: Wine's deletion of it reports
// success and the name stays. Its folder goes aside whole and the tool starts from a new one;
// the removal of what was set aside sees the name still there and leaves it, and a later run
// is not stopped by it.
TEST(FaultsStaging, AnUndeletableLibraryStaysAsideAndNeverStopsARun) {
    const Prefix& prefix = prefix64();
    const std::vector<PackFile> files = {{"first.dat", "the first entry"}, {"locked.dll", "the new library"}};
    std::string image = launcher_image(prefix, "lockedlib", files);
    FreshStagingFolder staging(prefix);
    std::string locked = staging.linuxPath() + "/locked.dll";
    write_file(locked, "the library of an earlier run");
    Immutable guard(locked);
    if (!guard.error().empty()) GTEST_SKIP() << "can't make a file immutable here: " << guard.error();

    LauncherRun result = run_launcher(prefix, image);

    std::string aside = set_aside_linux_path(prefix, 1) + "/locked.dll";
    if (fs::exists(aside)) guard.moved_to(aside);
    expect_outcome(result, "", "");
    EXPECT_EQ(folder_summary(staging.linuxPath()), extracted_entries(files));
    EXPECT_EQ(read_file(aside), "the library of an earlier run");

    LauncherRun later = run_launcher(prefix, image);

    expect_outcome(later, "", "");
    EXPECT_EQ(folder_summary(staging.linuxPath()), extracted_entries(files));
    EXPECT_EQ(read_file(aside), "the library of an earlier run");
}

// A Windows folder path of exactly `units` ASCII units under drive C:, ending in a backslash,
// made on the host: Linux takes at most 255 bytes a name, so the path is nested.
std::string temp_dir_of_length(const Prefix& prefix, size_t units) {
    std::string path = "C:\\e2e-temp\\";
    size_t remaining = units - path.size();
    size_t pieces = (remaining + 200) / 201;  // each a name of at most 200 and its backslash
    for (size_t i = 0; i < pieces; ++i) {
        size_t piece = remaining / (pieces - i);
        path += std::string(piece - 1, static_cast<char>('a' + i)) + "\\";
        remaining -= piece;
    }
    fs::remove_all(linux_path(prefix, "C:\\e2e-temp"));
    fs::create_directories(linux_path(prefix, path));
    return path;
}

struct TempCase {
    const char* name;
    size_t units;         // of the temp folder path; 0: the path below
    const char* path;     // a temp folder path (UTF-8) when units is 0
    const char* failure;  // the message's head, or nullptr when the tool starts
};

void PrintTo(const TempCase& c, std::ostream* os) { *os << c.name; }

class TempFolderStaging : public testing::TestWithParam<TempCase> {};

// The main executable path holds 259 units: with the staging folder's name, a backslash and
// "argrecord.exe" after it, a temp path of kLongestTemp units is the longest that fits. Windows
// allows longer temp paths than Wine, whose GetTempPathW gives up beyond MAX_PATH.
const size_t kLongestTemp = 259 - std::string(E2E_STAGING_FOLDER_NAME).size() - 1 - std::string("argrecord.exe").size();
INSTANTIATE_TEST_SUITE_P(Faults, TempFolderStaging,
                         testing::Values(TempCase{"BlanksAndLettersBeyondAscii", 0,
                                                  "C:\\users\\Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m\\Temp\\", nullptr},
                                         TempCase{"MainExecutablePathOf259Units", kLongestTemp, nullptr, nullptr},
                                         TempCase{"MainExecutablePathOf260Units", kLongestTemp + 1, nullptr,
                                                  "Could not create resource file!"}),
                         [](const testing::TestParamInfo<TempCase>& info) { return std::string(info.param.name); });

TEST_P(TempFolderStaging, StartsTheToolThereOrShowsOneMessageAndWritesNothing) {
    const Prefix& prefix = prefix64();
    const std::vector<PackFile> files = {{"settings.dat", "the tool's settings\n"}};
    std::string image = launcher_image(prefix, "tempdir", files);
    FreshStagingFolder staging(prefix);
    std::string temp = GetParam().units ? temp_dir_of_length(prefix, GetParam().units) : GetParam().path;
    ASSERT_TRUE(GetParam().units == 0 || temp.size() == GetParam().units);
    fs::create_directories(linux_path(prefix, temp));
    std::string folder = temp + E2E_STAGING_FOLDER_NAME;
    fs::remove_all(linux_path(prefix, folder));

    LaunchOptions options;
    options.tail = "/x \"a b\"";
    options.through = with_temp_dir(temp);
    LauncherRun result = run_launcher(prefix, image, options);

    EXPECT_TRUE(folder_summary(staging.linuxPath()).empty()) << "the usual staging folder was used";
    if (GetParam().failure) {
        expect_outcome(result, error_text(GetParam().failure), "warning");
        EXPECT_TRUE(folder_summary(linux_path(prefix, folder)).empty()) << "files were written in " << folder;
        return;
    }
    EXPECT_TRUE(result.run.boxes.empty()) << result.run.report;
    ASSERT_EQ(result.records.size(), 1u) << result.run.report;
    std::string tool = folder + "\\argrecord.exe";
    EXPECT_EQ(result.records[0].module, tool);
    EXPECT_EQ(result.records[0].commandLine, "\"" + tool + "\" /x \"a b\"");
    EXPECT_EQ(folder_summary(linux_path(prefix, folder)), extracted_entries(files));
}

// With the limit passed, the launcher must not make a staging folder anywhere, not even cut
// short: no name in the whole temp folder tree begins with the folder's name. Under Wine,
// GetTempPathW gives nothing at all for a TMP of 259 units or more, so there the message answers
// an empty temp path; on Windows the launcher's own 1,023-unit check answers this one.
TEST(FaultsStaging, ATempPathPastTheLimitCreatesNoStagingFolderAnywhere) {
    const Prefix& prefix = prefix64();
    std::string image = launcher_image(prefix, "tempdir", {{"settings.dat", "the tool's settings\n"}});
    FreshStagingFolder staging(prefix);
    std::string temp = temp_dir_of_length(prefix, 1010);

    LaunchOptions options;
    options.through = with_temp_dir(temp);
    LauncherRun result = run_launcher(prefix, image, options);

    expect_outcome(result, error_text("Could not use the temporary folder!"), "warning");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(linux_path(prefix, "C:\\e2e-temp")))
        EXPECT_NE(entry.path().filename().string().rfind("Q", 0), 0u) << "made: " << entry.path();
    EXPECT_TRUE(folder_summary(staging.linuxPath()).empty());
}

// Two launchers on one staging folder with no lock between them: each must end cleanly, with the
// tool started or one message, and what stays in the folder must be whole files of the pack.
TEST(FaultsStaging, TwoLaunchersAtOnceEachStartTheToolOrShowOneMessageAndLeaveWholeFiles) {
    const Prefix& prefix = prefix64();
    std::vector<PackFile> files;
    for (char name = 'a'; name <= 'c'; ++name)
        files.push_back({std::string(1, name) + ".dll", std::string(1 << 20, name)});
    std::string image = launcher_image(prefix, "twice", files);
    FreshStagingFolder staging(prefix);

    LauncherRun results[2];
    std::exception_ptr errors[2];
    std::thread runs[2];
    for (int i = 0; i < 2; ++i)
        runs[i] = std::thread([&, i] {
            try {
                LaunchOptions options;
                options.tail = "/run" + std::to_string(i);
                results[i] = run_launcher(prefix, image, options);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
    for (std::thread& run : runs) run.join();

    std::map<std::string, std::string> whole = extracted_entries(files);
    for (int i = 0; i < 2; ++i) {
        if (errors[i]) std::rethrow_exception(errors[i]);
        const LauncherRun& result = results[i];
        EXPECT_FALSE(result.run.timedOut) << result.run.report;
        // 0 for a run that started the tool, a message's own code (1 to 11) after its box.
        if (result.run.boxes.empty()) {
            EXPECT_EQ(result.run.exitCode, 0u) << "launcher " << i << " crashed?\n" << result.run.report;
        } else {
            EXPECT_GE(result.run.exitCode, 1u) << "launcher " << i << ":\n" << result.run.report;
            EXPECT_LE(result.run.exitCode, 11u) << "launcher " << i << " crashed?\n" << result.run.report;
        }
        size_t outcomes = result.records.size() + result.run.boxes.size();
        EXPECT_EQ(outcomes, 1u) << "launcher " << i << ":\n" << result.run.report;
        std::cout << "launcher " << i << ": "
                  << (result.run.boxes.empty() ? "started the tool" : "box: " + result.run.boxes[0].text) << "\n";
    }
    for (const auto& [name, content] : folder_summary(staging.linuxPath())) {
        ASSERT_EQ(whole.count(name), 1u) << name << " isn't a file of the pack";
        EXPECT_EQ(content, whole[name]) << name << " isn't whole";
    }
}

}  // namespace
}  // namespace e2e
