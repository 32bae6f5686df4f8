// The release command: ships a tool in one step (ship/ship_release.h).
#pragma once

#include <ostream>
#include <string>

#include "commands/command_line.h"

int release_command(const CommandArgs& args, std::ostream& out, std::ostream& err);
std::string release_usage();
const std::vector<HintText>& release_hints();  // the remedies release offers, in its options
