// Running a Windows program in a prefix with an exact command line, through runwatch.exe, and
// reading what it reports: the exit code, the message boxes shown on the way (each one closed
// with OK), and what the argrecord.exe stand-in recorded.
#pragma once

#include "wine_prefix.h"

#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct RunRequest {
    RunRequest(std::string commandLine_, std::string applicationName_ = "",
               std::vector<std::pair<std::string, std::string>> environment_ = {}, std::string workingDir_ = "")
        : commandLine(std::move(commandLine_)),
          applicationName(std::move(applicationName_)),
          environment(std::move(environment_)),
          workingDir(std::move(workingDir_)) {}

    std::string commandLine;      // exactly what the program gets from GetCommandLineW (UTF-8)
    std::string applicationName;  // Windows path of the image; empty: Windows takes it from the
                                  // command line's first token
    std::vector<std::pair<std::string, std::string>> environment;  // added to the program's own
    std::string workingDir;  // Windows path on drive C: for the program's current directory;
                             // empty: the run's work folder
    int timeoutMs = 30000;   // for the whole process tree; then it is ended
};

struct Box {
    unsigned pid = 0;
    std::string icon;     // none, warning, error, information or unknown
    std::string buttons;  // button ids joined by '+'; "1" is OK alone
    std::string caption;
    std::string text;
};

struct RunResult {
    bool started = false;     // CreateProcessW succeeded
    unsigned startError = 0;  // its GetLastError when it didn't
    bool timedOut = false;    // the tree outlived timeoutMs and was ended
    unsigned exitCode = 0;    // of the started program (not of what it started)
    unsigned processes = 0;   // processes that ran in the watched tree (Wine may add helpers)
    std::vector<Box> boxes;   // in the order they appeared
    std::string report;       // runwatch's raw report, for failure messages
};

// Runs the request in the prefix and waits until the program and everything it started have
// ended. Returns only after a complete report; throws std::runtime_error (with the log's tail)
// when Wine or runwatch fail or hang. Throws std::invalid_argument for an empty command line:
// Wine's CreateProcessW hands the program its quoted application name instead.
RunResult run_exact(const Prefix& prefix, const RunRequest& request);

// One start of argrecord.exe.
struct ArgRecord {
    std::string commandLine;  // its GetCommandLineW text
    std::string module;       // its module path
    std::string cwd;          // its current directory
    std::string tempPath;     // what GetTempPathW gives it
    std::string arch;         // "x86" or "x64": the process
    unsigned nativeArch = 0;  // wProcessorArchitecture of GetNativeSystemInfo (9: AMD64)
};

// The records in an argrecord output file, oldest first; none when the file doesn't exist.
std::vector<ArgRecord> read_argrecords(const std::string& linuxPath);

// Undoes the escaping of the Windows programs' records (%XX for '%' and control characters).
std::string unescape(const std::string& text);

}  // namespace e2e
