#include "tests/support/tool_runs.h"

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_capturing(argv);
}

ProgramResult run_launcher_pack(const std::vector<std::string>& args) {
    return run_program(LAUNCHER_PACK_EXECUTABLE, args);
}
