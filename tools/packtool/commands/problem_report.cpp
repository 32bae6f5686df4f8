#include "commands/problem_report.h"

void word_hints(InspectReport& report, const std::vector<HintText>& table) {
    for (std::vector<Problem>* problems : {&report.problems, &report.warnings}) {
        for (Problem& p : *problems) {
            p.message = with_hints(p.message, p.hints, table);
            p.hints.clear();
        }
    }
}

void report_problems(const InspectReport& report, std::ostream& err) {
    for (const Problem& p : report.problems) report_error(err, p.file, p.message);
    for (const Problem& w : report.warnings) report_warning(err, w.file, w.message);
}
