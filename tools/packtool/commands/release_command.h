// The release command: ships a tool in one step. It packs the x64 and the x86 files, embeds
// both packs into the linked launcher, signs the result with the installed signing script and
// inspects it.
#pragma once

#include <ostream>

#include "commands/command_line.h"

int release_command(const CommandArgs& args, std::ostream& out, std::ostream& err);
extern const char* const kReleaseUsage;
