// A report's problems as a command says them: each lower layer's hint in the command's own
// options, then each problem and warning on standard error. For every command that prints a
// report (inspect, release).
#pragma once

#include <ostream>
#include <vector>

#include "commands/command_line.h"
#include "inspect/inspect_report.h"

// The hints of report's problems and warnings, said in table's words at the end of each message
// (as standard error and the JSON show it).
void word_hints(InspectReport& report, const std::vector<HintText>& table);
// Each problem, then each warning, on err.
void report_problems(const InspectReport& report, std::ostream& err);
