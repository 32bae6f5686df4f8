// The inspect command: checks a pack as the launcher reads it and lists its entries; a
// Windows image (a file starting with "MZ") goes to inspect_image instead.
#pragma once

#include <ostream>

#include "command_line.h"

int inspect_command(const CommandArgs& args, std::ostream& out, std::ostream& err);
extern const char* const kInspectUsage;

// Checks and lists the pack held in bytes; path is only for messages.
int inspect_pack(const std::string& path, const std::vector<uint8_t>& bytes, std::ostream& out,
                 std::ostream& err);
