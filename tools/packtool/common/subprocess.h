// Running another program (osslsigncode, the signing script) without a shell in between, so
// that no file name is ever read as shell syntax.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ProgramResult {
    int exitCode;        // -1 when it was killed by a signal
    std::string output;  // standard output and standard error together, when captured
};

// The program's full path found on PATH, or nullopt.
std::optional<std::string> find_on_path(const std::string& program);

// Runs argv[0] with its output captured. Throws std::runtime_error when it can't start.
ProgramResult run_capturing(const std::vector<std::string>& argv);

// Runs argv[0] with this process's standard output and error, its environment plus extraEnv
// ("NAME=value", set only where NAME is not set already).
int run_inheriting(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv);
