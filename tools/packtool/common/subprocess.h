// Running another program (osslsigncode, the signing script) without a shell in between, so
// that no file name is ever read as shell syntax.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

struct ProgramResult {
    int exitCode;     // -1 when it was killed by a signal
    std::string out;  // its standard output
    std::string err;  // its standard error
};

// The program's full path found on PATH, or nullopt.
std::optional<std::string> find_on_path(const std::string& program);

// Runs argv[0] (found on PATH unless it names a path) with both output streams captured, each
// on its own. Throws std::runtime_error when it can't start.
ProgramResult run_capturing(const std::vector<std::string>& argv);

// Runs argv[0] with this process's standard output and error, its environment plus extraEnv
// ("NAME=value", set only where NAME is not set already) and overrides ("NAME=value", set over
// the environment's NAME).
int run_inheriting(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                   const std::vector<std::string>& overrides = {});

// While watch is set (nullptr: no more), each program started here is in *watch while it runs
// and 0 after it ended: for a signal handler that must end it first (the release's cleanup).
void watch_children(std::atomic<pid_t>* watch);
