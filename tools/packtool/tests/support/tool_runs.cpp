#include "tests/support/tool_runs.h"

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_capturing(argv);
}

ProgramResult run_launcher_pack(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    std::vector<std::string> bounded = {"--kill-after=5", "60", "env"};
    bounded.insert(bounded.end(), environment.begin(), environment.end());
    bounded.push_back(LAUNCHER_PACK_EXECUTABLE);
    bounded.insert(bounded.end(), args.begin(), args.end());
    return run_program("timeout", bounded);
}
