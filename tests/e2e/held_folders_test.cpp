// The folders the launcher holds, against a program of the user's under Wine: a folder above the
// temporary folder swapped for a link the moment the launcher opens the staging folder, and
// set-aside names that can't take a folder. Wine renames a folder above a held one (Windows
// refuses), and then renames and deletes by the old path: the launcher sees the path lead
// elsewhere before it acts, so nothing outside is touched; and a name that can't take the folder
// is only skipped, so the tool starts.
#include "fault_images.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;

namespace e2e {
namespace {

using images::folder_summary;

const std::vector<PackFile> kPack = {{"settings.dat", "the tool's settings\n"}};

std::string released_image(const Prefix& prefix) { return launcher_image(prefix, "held", kPack); }

// Waits (on the host, with inotify) for the named folder in watched to be opened, then swaps
// swapped for a link to target at once: as a program of the user's watching the folder would.
class SwapOnOpen {
  public:
    SwapOnOpen(const std::string& watched, const std::string& name, const std::string& swapped,
               const std::string& target)
        : fd_(inotify_init1(IN_NONBLOCK)) {
        watch_ = inotify_add_watch(fd_, watched.c_str(), IN_OPEN);
        thread_ = std::thread([=] { run(name, swapped, target); });
    }
    ~SwapOnOpen() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    bool swapped() const { return swapped_; }

  private:
    void run(const std::string& name, const std::string& swapped, const std::string& target) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        alignas(inotify_event) char buffer[4096];
        while (!stop_ && !swapped_ && std::chrono::steady_clock::now() < end) {
            pollfd ready = {fd_, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0) continue;
            ssize_t length = read(fd_, buffer, sizeof(buffer));
            for (ssize_t at = 0; at < length;) {
                const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += sizeof(inotify_event) + event->len;
                if (event->len == 0 || (event->mask & IN_ISDIR) == 0 || name != event->name) continue;
                std::error_code error;
                fs::rename(swapped, swapped + "-moved", error);
                if (!error) fs::create_directory_symlink(target, swapped, error);
                swapped_ = !error;
                break;
            }
        }
    }
    int fd_;
    int watch_;
    std::atomic<bool> stop_{false}, swapped_{false};
    std::thread thread_;
};

// The temporary folder is <work>\parent\temp\, where a folder of the user's waits at the staging
// name (every folder is the user's under Wine: it is set aside). When the launcher opens it, the
// parent is swapped for a link to a folder of an administrator's with a folder of the staging
// name in it: nothing there may be renamed, created or deleted, nor anything started from it.
TEST(SwappedParentStaging, AfterTheCheckLeavesEverythingOutsideAsItWas) {
    const Prefix& prefix = prefix64();
    std::string image = released_image(prefix);
    std::string work = fresh_work_dir(prefix);
    std::string parent = linux_path(prefix, work + "parent");
    std::string staging = parent + "/temp/" + E2E_STAGING_FOLDER_NAME;
    fs::create_directories(staging);
    write_file(staging + "/version.dll", "planted");
    std::string victim = outside_dir("swapped-parent");
    fs::create_directories(victim + "/temp/" + E2E_STAGING_FOLDER_NAME);
    write_file(victim + "/temp/" + E2E_STAGING_FOLDER_NAME + "/argrecord.exe", "an administrator's program");
    write_file(victim + "/temp/" + E2E_STAGING_FOLDER_NAME + "/data.txt", "an administrator's data");
    std::map<std::string, std::string> before = folder_summary(victim);
    LaunchOptions options;
    options.through = with_temp_dir(work + "parent\\temp\\");

    LauncherRun result;
    bool swapped = false;
    {
        SwapOnOpen swap(parent + "/temp", E2E_STAGING_FOLDER_NAME, parent, victim);
        result = run_launcher(prefix, image, options);
        swapped = swap.swapped();
    }

    EXPECT_TRUE(swapped) << "the staging folder was never opened";
    EXPECT_EQ(folder_summary(victim), before) << "the folder the link led to was changed";
    ASSERT_TRUE(result.run.started) << result.run.report;
    EXPECT_FALSE(result.run.timedOut) << result.run.report;
    if (result.run.boxes.empty()) {
        EXPECT_EQ(result.records.size(), 1u) << result.run.report;
    } else {
        EXPECT_EQ(result.run.boxes.size(), 1u) << result.run.report;
        EXPECT_TRUE(result.records.empty()) << result.run.report;
    }
    std::cout << "outcome: " << (result.run.boxes.empty() ? "started" : result.run.boxes[0].text) << "\n";
    std::error_code ignored;
    fs::remove(parent, ignored);  // the link
}

// Set-aside names that can't take a folder under Wine: four folders that each keep what their
// removal leaves (a Unix link, which Wine opens as what it leads to and so never removes), and a
// dangling link at ".old-1", which Wine can neither open nor rename a folder onto.
struct StuckCase {
    const char* name;
    int stuckFolders;
    bool danglingFirst;
};

void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

class StuckNamesStaging : public testing::TestWithParam<StuckCase> {};

INSTANTIATE_TEST_SUITE_P(Held, StuckNamesStaging,
                         testing::Values(StuckCase{"FourFoldersThatStay", 4, false},
                                         StuckCase{"ADanglingLinkAtTheFirstName", 0, true}),
                         [](const testing::TestParamInfo<StuckCase>& info) { return std::string(info.param.name); });

TEST_P(StuckNamesStaging, StillStartTheTool) {
    const Prefix& prefix = prefix64();
    std::string image = released_image(prefix);
    FreshStagingFolder staging(prefix);
    write_file(staging.linuxPath() + "/version.dll", "planted");
    std::string target = outside_dir("stuck-link-target");
    write_file(target + "/thesis.doc", "years of work");
    std::map<std::string, std::string> before = folder_summary(target);
    int first = 1;
    if (GetParam().danglingFirst) {
        fs::create_symlink(target + "/nothing-here", set_aside_linux_path(prefix, 1));
        first = 2;
    }
    for (int slot = first; slot < first + GetParam().stuckFolders; ++slot) {
        fs::create_directories(set_aside_linux_path(prefix, slot));
        fs::create_directory_symlink(target, set_aside_linux_path(prefix, slot) + "/kept-link");
    }

    LauncherRun result = run_launcher(prefix, image);
    LauncherRun later = run_launcher(prefix, image);

    expect_outcome(result, "", "");
    expect_outcome(later, "", "");
    EXPECT_EQ(images::summary(staging_files(prefix)), extracted_entries(kPack));
    EXPECT_EQ(folder_summary(target), before) << "a link's target was changed";
    for (int slot = first; slot < first + GetParam().stuckFolders; ++slot)
        EXPECT_TRUE(fs::is_symlink(set_aside_linux_path(prefix, slot) + "/kept-link")) << slot;
    int taken = first + GetParam().stuckFolders;
    EXPECT_FALSE(fs::exists(set_aside_linux_path(prefix, taken))) << "the folder set aside there is removed";
}

}  // namespace
}  // namespace e2e
