// The inspect command: checks a pack as the launcher reads it, or a released launcher image
// (a file starting with "MZ") as Windows and the launcher see it, and shows what it checked.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "inspect/inspect_report.h"

int inspect_command(const CommandArgs& args, std::ostream& out, std::ostream& err);
extern const char* const kInspectUsage;

// The report on a pack held in bytes; label names it in problems, slot (when known) is the
// processor it must be for.
PackReport inspect_pack_bytes(const std::string& label, const std::vector<uint8_t>& bytes, std::optional<PackSlot> slot,
                              std::vector<Problem>* problems);

// Checks the pack held in bytes; problems on err, the listing on out. 0 when it passes.
int inspect_pack(const std::string& path, const std::vector<uint8_t>& bytes, std::ostream& out, std::ostream& err);

struct InspectOptions {
    bool expectSigned = true;
    bool json = false;
    std::string caFile;  // verify the signatures against it; "" shows them unverified
};

// The report on the file at path (pack or image). Throws ToolError when it can't be read.
InspectReport inspect_file(const std::string& path, const InspectOptions& options);

// Prints report as options ask and its problems on err; the exit code for it.
int show_report(const InspectReport& report, const InspectOptions& options, std::ostream& out, std::ostream& err);
