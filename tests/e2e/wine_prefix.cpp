/*
 * Ties the tests to Wine prefixes that were prepared beforehand: it checks that a prefix is ready,
 * translates its drive C paths to Linux paths, and puts programs and work folders inside it. A
 * prefix is loaded once per process and then passed to the path helpers, which build Windows paths
 * that linux_path turns into places on disk.
 */
#include "wine_prefix.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace e2e {
namespace {

// The name becomes the user folder in temp_dir; a user id with no passwd entry falls back to
// "root".
std::string unix_user_name() {
    const passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_name : "root";
}

Prefix load_prefix(const std::string& dir, const char* fixture) {
    std::string displayFile = std::string(E2E_XVFB_STATE) + "/display";
    // Both files must exist: the marker inside the prefix and the display number of the X server.
    if (!fs::exists(dir + "/e2e-ready") || !fs::exists(displayFile))
        throw std::runtime_error("the Wine prefix " + dir +
                                 " isn't ready: run the tests through "
                                 "ctest (fixture " +
                                 fixture + "), e.g. ctest -L wine");
    std::string display = read_file(displayFile);
    while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
    // A file holding "99" and a newline gives the display ":99".
    return Prefix{dir, ":" + display, unix_user_name()};
}

}  // namespace

// Loaded on the first call; if that throws, the next call tries again.
const Prefix& prefix64() {
    static const Prefix prefix = load_prefix(E2E_PREFIX64, "wine64");
    return prefix;
}

const Prefix& prefix32() {
    static const Prefix prefix = load_prefix(E2E_PREFIX32, "wine32");
    return prefix;
}

std::string program(Side side, const std::string& fileName) {
    return std::string(side == Side::win32 ? E2E_WIN32_BIN : E2E_WIN64_BIN) + "/" + fileName;
}

// Maps "C:\e2e\a.txt" to "<prefix>/drive_c/e2e/a.txt". Letter case is kept, and any other drive
// throws.
std::string linux_path(const Prefix& prefix, const std::string& windowsPath) {
    bool onDriveC =
        windowsPath.size() >= 2 && (windowsPath[0] == 'C' || windowsPath[0] == 'c') && windowsPath[1] == ':';
    if (!onDriveC) throw std::invalid_argument("not a path on drive C: " + windowsPath);
    std::string rest = windowsPath.substr(2);
    for (char& c : rest)
        if (c == '\\') c = '/';
    return prefix.dir + "/drive_c" + rest;
}

std::string temp_dir(const Prefix& prefix) { return "C:\\users\\" + prefix.user + "\\Temp\\"; }

std::string staging_dir(const Prefix& prefix) { return temp_dir(prefix) + E2E_STAGING_FOLDER_NAME; }

void install_file(const Prefix& prefix, const std::string& linuxSource, const std::string& windowsDest) {
    fs::path dest = linux_path(prefix, windowsDest);
    fs::create_directories(dest.parent_path());
    // Copy, then rename over: a program that another test runs from there keeps its old file.
    fs::path partial = dest.string() + ".partial-" + std::to_string(getpid());
    fs::copy_file(linuxSource, partial, fs::copy_options::overwrite_existing);
    fs::rename(partial, dest);
}

// The first call in test Suite.Name gives "C:\e2e\Suite.Name-1\"; the ending backslash lets
// callers append a file name directly.
std::string fresh_work_dir(const Prefix& prefix) {
    static std::atomic<int> counter{0};  // tests may ask from two threads at once
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "outside";
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
    std::string dir = "C:\\e2e\\" + name + "-" + std::to_string(++counter) + "\\";
    // The counter restarts with each process, so an earlier run may have left a folder of the same
    // name.
    fs::remove_all(linux_path(prefix, dir));
    fs::create_directories(linux_path(prefix, dir));
    return dir;
}

std::string read_file(const std::string& linuxPath) {
    std::ifstream in(linuxPath, std::ios::binary);
    if (!in) throw std::runtime_error("can't read " + linuxPath);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Replaces existing content; the parent folder must already exist.
void write_file(const std::string& linuxPath, const std::string& content) {
    std::ofstream out(linuxPath, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("can't write " + linuxPath);
}

}  // namespace e2e
