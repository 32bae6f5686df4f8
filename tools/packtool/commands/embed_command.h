// The embed command: puts the two packs into a linked launcher image as its RT_RCDATA
// resources "PACKX64" and "PACKX86", ready for signing.
#pragma once

#include <ostream>
#include <string>

#include "commands/command_line.h"
#include "pe/pe_bytes.h"

struct EmbedInput {
    std::string label;  // the pack's file, for messages
    Bytes bytes;
};

// The released (unsigned) image: the linked image at imagePath with both packs added. Unless
// unchecked, each pack is first checked as inspect checks it, for its slot. Throws ToolError.
Bytes embed_packs(const std::string& imagePath, EmbedInput x64, EmbedInput x86, bool unchecked);

int embed_command(const CommandArgs& args, std::ostream& out, std::ostream& err);
extern const char* const kEmbedUsage;
