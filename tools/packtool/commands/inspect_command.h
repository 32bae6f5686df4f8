// The inspect command: checks a pack or a released launcher image and shows what it checked
// (inspect/inspect_file.h).
#pragma once

#include <ostream>
#include <string>

#include "commands/command_line.h"

int inspect_command(const CommandArgs& args, std::ostream& out, std::ostream& err);
std::string inspect_usage();
const std::vector<HintText>& inspect_hints();  // the remedies inspect offers, in its options
