// The release command: ships a tool in one step (ship/ship_release.h).
#pragma once

#include <ostream>
#include <string>

#include "commands/command_line.h"
#include "commands/release_file.h"
#include "ship/ship_release.h"

int release_command(const CommandArgs& args, std::ostream& out, std::ostream& err);
std::string release_usage();
const std::vector<HintText>& release_hints();  // the remedies release offers, in its options

// The release file's keys for release's options, from its table: each row that has a key.
std::vector<OptionKey> release_option_keys();
// Every key the file may hold, dotted ("main", ..., "sign.cert", ...), in the table's order.
std::vector<std::string> release_file_keys();

// What the release file at path asks of a release, alone (no command line, nothing required):
// the one reading of a release file, for release and for 'inspect --config'. Throws ToolError.
ReleaseRequest release_file_request(const std::string& path);

// The request that args make, with the release file of --config (commands/release_file.h)
// beneath them. Throws UsageError, or ToolError for the release file.
ReleaseRequest release_request(const CommandArgs& args);
