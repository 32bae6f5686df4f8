// The embed command: puts the two packs into a linked launcher image as its RT_RCDATA
// resources "PACKX64" and "PACKX86", ready for signing.
#pragma once

#include <ostream>

#include "command_line.h"

int embed_command(const CommandArgs& args, std::ostream& out, std::ostream& err);
extern const char* const kEmbedUsage;
