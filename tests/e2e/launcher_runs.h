// Running a launcher image in a prefix and checking what the user saw: the tool started, or one
// message box and its exit code. Shared by the whole-run, staging, fault and security
// tests.
#pragma once

#include "e2e_images.h"
#include "wine_run.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// The end of every message box text, with the build's default support address.
extern const char* const kContact;

// A message box text as the launcher ends it: head, then kContact.
std::string error_text(const std::string& head);

// The prefix's staging folder as a host path, removed, and its files (images::folder_files).
std::string staging_linux_path(const Prefix& prefix);
void clear_staging(const Prefix& prefix);

// The set-aside folder of that number ("<staging>.old-<slot>"), as a Linux path.
std::string set_aside_linux_path(const Prefix& prefix, int slot);
// Removes every folder, file or link that runs set aside beside the staging folder at that Linux
// path ("<staging>.old-" and anything after it).
void remove_set_aside_names(const std::string& stagingLinuxPath);
images::Files staging_files(const Prefix& prefix);

// The bytes of the 64-bit argrecord stand-in, the tool of most test packs.
std::string argrecord64();

struct LauncherRun {
    RunResult run;
    std::vector<ArgRecord> records;  // starts of the argrecord stand-in: the tool started
};

// A 32-bit test program that starts the launcher's command line itself, once it has done its own
// part: holdfile.exe holds a file open without sharing, withtemp.exe sets TMP and TEMP.
struct Wrapper {
    std::string program;                          // its file name in the win32 side's programs
    std::string commandSetting;                   // the setting that carries the launcher's command line
    std::pair<std::string, std::string> setting;  // its own setting
};
Wrapper holding_open(const std::string& windowsPath);
Wrapper with_temp_dir(const std::string& windowsDir);

struct LaunchOptions {
    std::string tail = "/x";                                       // after the quoted image path
    std::vector<std::pair<std::string, std::string>> environment;  // added to the launcher's own
    std::string workingDir;  // the launcher's current directory (Windows); empty: the run's folder
    std::string argsFile;    // Windows path for the stand-in's records; empty: one in a fresh folder
    int timeoutMs = 30000;   // for the whole process tree
    std::optional<Wrapper> through;
};

// Copies a host image into a fresh work folder of the prefix as "<folder>\start.exe" and returns
// its Windows path.
std::string install_launcher(const Prefix& prefix, const std::string& hostImage, const std::string& folder);

// Runs the installed image (a Windows path) with the command line `"<image>" <tail>`.
LauncherRun run_launcher(const Prefix& prefix, const std::string& image, const LaunchOptions& options = {});

// The run ended by itself and, with text empty, showed no box, started the tool once and ended
// with exit code 0; otherwise it showed exactly one "Error" box with the text and icon and OK
// alone, started nothing, and ended with that message's exit code.
void expect_outcome(const LauncherRun& result, const std::string& text, const std::string& icon);

}  // namespace e2e
