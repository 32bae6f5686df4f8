// The inspect command: checks a pack or a released launcher image and shows what it checked
// (inspect/inspect_file.h).
#pragma once

#include <ostream>
#include <string>

#include "commands/command_line.h"
#include "inspect/inspect_report.h"

int inspect_command(const CommandArgs& args, std::ostream& out, std::ostream& err);
std::string inspect_usage();
const std::vector<HintText>& inspect_hints();  // the remedies inspect offers, in its options

// The hints of report's problems and warnings, said in table's words at the end of each message
// (as standard error and the JSON show it).
void word_hints(InspectReport& report, const std::vector<HintText>& table);
// Each problem, then each warning, on err.
void report_problems(const InspectReport& report, std::ostream& err);
