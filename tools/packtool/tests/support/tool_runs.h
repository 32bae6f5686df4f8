// Running the built launcher-pack, or another program, as a release script would: without a
// shell, both output streams captured (common/subprocess.h).
#pragma once

#include <string>
#include <vector>

#include "common/subprocess.h"

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args);
ProgramResult run_launcher_pack(const std::vector<std::string>& args);
