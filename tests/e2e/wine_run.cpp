/*
 * Starts a Windows program under Wine through runwatch.exe and turns the text that it and
 * argrecord.exe leave in files into structs. run_exact writes the command line into a fresh work
 * folder, run_wine spawns Wine and waits against a deadline, and parse_report then reads the
 * finished report. Arguments for Wine stay Windows paths, while host access goes through
 * linux_path. Runs on several threads share this process's working directory, so a mutex covers
 * its change around the spawn.
 */
#include "wine_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

std::vector<std::string> program_environment(const Prefix& prefix, const RunRequest& request) {
    std::vector<std::pair<std::string, std::string>> settings = {
        {"WINEPREFIX", prefix.dir},
        {"WINEDEBUG", "-all"},
        {"WINEDLLOVERRIDES", "mscoree=;mshtml="},
        {"DISPLAY", prefix.display},
        {"RUNWATCH_TIMEOUT_MS", std::to_string(request.timeoutMs)},
    };
    settings.insert(settings.end(), request.environment.begin(), request.environment.end());
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        bool replaced = false;
        // The '=' is part of the comparison: a setting for PATH drops "PATH=/bin" but keeps
        // "PATHEXT=.exe".
        for (const auto& setting : settings)
            replaced |= strncmp(*entry, (setting.first + "=").c_str(), setting.first.size() + 1) == 0;
        if (!replaced) result.emplace_back(*entry);
    }
    for (const auto& setting : settings) result.push_back(setting.first + "=" + setting.second);
    return result;
}

// A log that can't be read gives empty text, because the callers are building an error message
// that must still be thrown.
std::string tail_of(const std::string& linuxPath) {
    std::string log;
    try {
        log = read_file(linuxPath);
    } catch (const std::exception&) {
    }
    return log.size() > 2000 ? log.substr(log.size() - 2000) : log;
}

// Runs `wine <arguments>` in cwd with the environment, output to logPath (a file, never a pipe:
// Wine's services inherit it and would hold a pipe open). Returns the wait status; kills the
// process group and throws when it runs past the deadline.
int run_wine(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
             const std::string& cwd, const std::string& logPath, std::chrono::milliseconds deadline) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open of descriptor 1. Sharing that open file also shares its offset, so
    // stdout and stderr don't overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's pid, so kill(-pid) below reaches the
    // processes in it without hitting the tests.
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<char*> argv, envp;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    // posix_spawn has no working directory of its own: change ours around the call, one thread at
    // a time (tests may start runs from two threads at once).
    static std::mutex spawning;
    pid_t pid = 0;
    int failed = 0;
    {
        std::lock_guard<std::mutex> lock(spawning);
        std::filesystem::path previous = std::filesystem::current_path();
        // The child opens its log after this change, so a relative logPath would resolve against
        // cwd.
        std::filesystem::current_path(cwd);
        failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
        std::filesystem::current_path(previous);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself, so errno isn't consulted.
    if (failed) throw std::runtime_error("can't start wine: " + std::string(strerror(failed)));

    auto end = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            throw std::runtime_error("wine " + arguments[1] + " hung and was killed; its log:\n" + tail_of(logPath));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

// The key is field 0, as in "box<tab>12<tab>error<tab>1<tab>Caption<tab>Text". Unescaping comes
// after the split, so a tab written as %09 in the text can't be taken for a separator.
Box parse_box(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    if (fields.size() != 6) throw std::runtime_error("bad box record: " + line);
    return Box{static_cast<unsigned>(std::stoul(fields[1])), fields[2], fields[3], unescape(fields[4]),
               unescape(fields[5])};
}

RunResult parse_report(const std::string& report) {
    RunResult result;
    bool complete = false;
    std::stringstream in(report);
    for (std::string line; std::getline(in, line);) {
        std::string key = line.substr(0, line.find_first_of(" \t"));
        std::string value = line.size() > key.size() ? line.substr(key.size() + 1) : "";
        if (key == "started") {
            result.started = value[0] == '1';
            // For "started 0 2" the value is "0 2": its first character says the start failed and
            // the text from index 2 gives error 2.
            if (!result.started) result.startError = static_cast<unsigned>(std::stoul(value.substr(2)));
        } else if (key == "box") {
            result.boxes.push_back(parse_box(line));
        } else if (key == "timeout") {
            result.timedOut = true;
        } else if (key == "exit") {
            result.exitCode = static_cast<unsigned>(std::stoul(value));
        } else if (key == "processes") {
            result.processes = static_cast<unsigned>(std::stoul(value));
        } else if (key == "end") {
            complete = true;
        }
    }
    // The "end" line proves that the report was written whole; without it, default values could
    // pass for results.
    if (!complete) throw std::runtime_error("incomplete runwatch report:\n" + report);
    result.report = report;
    return result;
}

}  // namespace

RunResult run_exact(const Prefix& prefix, const RunRequest& request) {
    if (request.commandLine.empty())
        throw std::invalid_argument("Wine can't start a program with an empty command line");
    std::string work = fresh_work_dir(prefix);
    std::string commandFile = work + "command.txt", reportFile = work + "report.txt";
    // The command line travels in a file, since passing it as an argument would subject it to
    // Wine's own quoting.
    write_file(linux_path(prefix, commandFile), request.commandLine);
    std::string cwd = linux_path(prefix, request.workingDir.empty() ? work : request.workingDir);
    std::filesystem::create_directories(cwd);

    std::vector<std::string> arguments = {"wine", program(Side::win32, "runwatch.exe"), commandFile, reportFile};
    if (!request.applicationName.empty()) arguments.push_back(request.applicationName);
    std::string logPath = linux_path(prefix, work + "wine.log");
    // The extra 30 seconds let runwatch reach its own limit first and still report, so a slow
    // program gives timedOut instead of an exception: 30000 ms for the tree makes 60000 ms here.
    // The wait status is dropped because the report decides.
    run_wine(arguments, program_environment(prefix, request), cwd, logPath,
             std::chrono::milliseconds(request.timeoutMs + 30000));
    std::string report;
    try {
        report = read_file(linux_path(prefix, reportFile));
    } catch (const std::exception&) {
        throw std::runtime_error("runwatch wrote no report; the Wine log:\n" + tail_of(logPath));
    }
    return parse_report(report);
}

std::vector<ArgRecord> read_argrecords(const std::string& linuxPath) {
    std::vector<ArgRecord> records;
    if (!std::filesystem::exists(linuxPath)) return records;
    std::stringstream in(read_file(linuxPath));
    ArgRecord record;
    for (std::string line; std::getline(in, line);) {
        std::string key = line.substr(0, line.find(' '));
        std::string value = line.size() > key.size() ? unescape(line.substr(key.size() + 1)) : "";
        if (key == "cmdline")
            record.commandLine = value;
        else if (key == "module")
            record.module = value;
        else if (key == "cwd")
            record.cwd = value;
        else if (key == "temp")
            record.tempPath = value;
        else if (key == "arch") {
            // "x86 9" splits into arch "x86" and nativeArch 9.
            record.arch = value.substr(0, value.find(' '));
            record.nativeArch = static_cast<unsigned>(std::stoul(value.substr(value.rfind(' ') + 1)));
        } else if (key == "end") {
            // A record counts once its "end" line is read, so one cut off at the end of the file
            // is left out. The reset keeps its fields from leaking into the next.
            records.push_back(record);
            record = ArgRecord{};
        }
    }
    return records;
}

// In "a%09b" the two digits become a tab and i skips them, so decoded text isn't scanned again:
// "%2541" gives "%41". A '%' with fewer than two characters after it is copied as it is; std::stoi
// throws when no hex digit follows.
std::string unescape(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            result += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

}  // namespace e2e
