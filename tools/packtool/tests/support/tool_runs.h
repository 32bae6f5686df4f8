// Running the built launcher-pack, or another program, as a release script would: without a
// shell, both output streams captured (common/subprocess.h).
#pragma once

#include <string>
#include <vector>

#include "common/subprocess.h"

// The exit code of a run of launcher-pack that was cut off (timeout's).
const int kToolTimedOut = 124;

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args);
// Cut off after a minute (exit code kToolTimedOut): a tool that blocks fails its test instead of
// holding the whole run. environment: "NAME=value" settings added to this process's.
// The launcher-pack the tests run: the build's, or the installation PACKTOOL_TESTS_TOOL names.
std::string launcher_pack_executable();

ProgramResult run_launcher_pack(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});
