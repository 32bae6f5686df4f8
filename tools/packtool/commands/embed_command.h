// The embed command: puts the two packs into a linked launcher image (embed/embed_packs.h).
#pragma once

#include <ostream>
#include <string>

#include "commands/command_line.h"

int embed_command(const CommandArgs& args, std::ostream& out, std::ostream& err);
std::string embed_usage();
const std::vector<HintText>& embed_hints();  // the remedies embed offers, in its options
