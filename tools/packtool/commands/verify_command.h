// The verify command: proves a released file to be this build's launcher plus the packs of the
// files named, made again, byte for byte but for the signature (ship/verify_release.h).
#pragma once

#include <ostream>
#include <string>

#include "commands/command_line.h"

int verify_command(const CommandArgs& args, std::ostream& out, std::ostream& err);
std::string verify_usage();
