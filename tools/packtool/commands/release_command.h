// The release command: ships a tool in one step (ship/ship_release.h).
#pragma once

#include <ostream>
#include <string>

#include "commands/command_line.h"
#include "ship/ship_release.h"

int release_command(const CommandArgs& args, std::ostream& out, std::ostream& err);
std::string release_usage();

// The request that args make, with the release file of --config (commands/release_file.h)
// beneath them. Throws UsageError, or ToolError for the release file.
ReleaseRequest release_request(const CommandArgs& args);
