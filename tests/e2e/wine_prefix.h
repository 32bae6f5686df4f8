// The Wine prefixes that the ctest fixtures prepare, and the way between Windows paths in them
// and Linux paths on the host.
#pragma once

#include <string>

namespace e2e {

enum class Side { win32, win64 };

// A prefix made by the fixtures (wine_fixture.sh), with its persistent server and the display.
struct Prefix {
    std::string dir;      // the WINEPREFIX, a Linux path
    std::string display;  // DISPLAY for its programs, ":N"
    std::string user;     // the Windows user name: the name of the Unix user running the tests
};

// The 64-bit prefix (fixture wine64) and the 32-bit one (fixture wine32). Each throws
// std::runtime_error with a hint when its fixture hasn't run.
const Prefix& prefix64();
const Prefix& prefix32();

// The Linux path of a Windows program built on one side, e.g. program(Side::win32, "argrecord.exe").
std::string program(Side side, const std::string& fileName);

// "C:\a b\x.exe" -> "<prefix>/drive_c/a b/x.exe". Only drive C: is mapped; the drive letter's case
// and the slashes' direction don't matter. Throws std::invalid_argument for other paths.
std::string linux_path(const Prefix& prefix, const std::string& windowsPath);

// The user's temporary directory, as GetTempPathW gives it: "C:\users\<user>\Temp\".
std::string temp_dir(const Prefix& prefix);

// The launcher's staging folder: temp_dir() followed by the build's staging folder name.
std::string staging_dir(const Prefix& prefix);

// Copies a host file to a Windows path in the prefix, making the folders on the way.
void install_file(const Prefix& prefix, const std::string& linuxSource, const std::string& windowsDest);

// A fresh, empty folder for one test's files in the prefix, named after the running test:
// "C:\e2e\<suite>.<test>-<n>\" (with the trailing backslash).
std::string fresh_work_dir(const Prefix& prefix);

// The content of a file on the host; throws std::runtime_error when it can't be read.
std::string read_file(const std::string& linuxPath);
void write_file(const std::string& linuxPath, const std::string& content);

}  // namespace e2e
