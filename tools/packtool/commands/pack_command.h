// The pack command: compresses files into one pack in the launcher's layout (pack/pack_build.h).
#pragma once

#include <ostream>

#include "commands/command_line.h"
#include "pack/pack_build.h"

// build_pack, then writes the pack to outputPath (replacing it only once complete) and says so
// on out. Throws ToolError and leaves outputPath as it was on any refusal.
int make_pack(const PackRequest& request, std::ostream& out, std::ostream& err);

int pack_command(const CommandArgs& args, std::ostream& out, std::ostream& err);
std::string pack_usage();
const std::vector<HintText>& pack_hints();  // the remedies pack offers, in its options
