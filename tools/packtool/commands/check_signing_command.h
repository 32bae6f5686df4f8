// The check-signing command: checks the signing set-up that release would use, signing a trial
// copy of the linked launcher and writing no release (ship/signing.h).
#pragma once

#include <ostream>
#include <string>

#include "commands/command_line.h"

int check_signing_command(const CommandArgs& args, std::ostream& out, std::ostream& err);
std::string check_signing_usage();
