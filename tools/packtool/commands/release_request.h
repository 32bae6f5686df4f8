// What a release is asked for: release's options (its table, from which its --help comes) and
// the release file (commands/release_file.h) that stands for them. The one reading of a release
// file, for release and for the commands that check what one asked (inspect, verify and
// check-signing with --config).
#pragma once

#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/release_file.h"
#include "ship/ship_release.h"

// release's command line: each option a row, and the row's key in the release file.
const CommandLine<ReleaseRequest>& release_line();

// The release file's keys for release's options, from its table: each row that has a key.
std::vector<OptionKey> release_option_keys();
// Every key the file may hold, dotted ("main", ..., "sign.cert", ...), in the table's order.
std::vector<std::string> release_file_keys();

// What the release file at path asks of a release, nothing required, but for the options named
// in replaced ("--x64"): the one rule of a release file beneath a command line, for release and
// for inspect and verify with --config, that an option given on the command line replaces the
// file's value for it (all of the file's values, for an option that may be given again). The
// command line's options then apply over it. Throws ToolError.
ReleaseRequest release_file_request(const std::string& path, const std::vector<std::string>& replaced = {});

// The request that args make, with the release file of --config (commands/release_file.h)
// beneath them. Throws UsageError, or ToolError for the release file.
ReleaseRequest release_request(const CommandArgs& args);
