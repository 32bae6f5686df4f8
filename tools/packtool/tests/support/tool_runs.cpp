#include "tests/support/tool_runs.h"

#include <stdlib.h>

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_capturing(argv);
}

std::string launcher_pack_executable() {
    // A suite may run another installation of the tool (the PE tests: one whose launcher is their image).
    const char* installed = getenv("PACKTOOL_TESTS_TOOL");
    return installed != nullptr && *installed != '\0' ? installed : LAUNCHER_PACK_EXECUTABLE;
}

ProgramResult run_launcher_pack(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    std::vector<std::string> bounded = {"--kill-after=5", "60", "env"};
    bounded.insert(bounded.end(), environment.begin(), environment.end());
    bounded.push_back(launcher_pack_executable());
    bounded.insert(bounded.end(), args.begin(), args.end());
    return run_program("timeout", bounded);
}
