// The platform layer's contract (tests/contract/contract_rows.h) against platform_win32.cpp under
// Wine: every row's situation made in a folder of its own (the Unix links here, from Linux; the
// rest by contract_probe.exe with Win32 calls), its operation run through the platform layer,
// and its outcome held to the row's Wine column. The double's Wine rules answer to the same
// column (tests/contract/double_contract_test.cpp), so a difference between the double and Wine
// fails one side or the other.
#include "wine_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include "contract/contract_rows.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

std::map<std::string, std::string> run_probe(const Prefix& prefix) {
    std::string work = fresh_work_dir(prefix);
    std::string rows = work + "rows";
    for (size_t i = 0; i < contract::kRowCount; ++i) {
        const contract::Row& row = contract::kRows[i];
        std::string folder = linux_path(prefix, rows + "\\" + row.name);
        fs::create_directories(folder);
        for (const contract::Step& step : row.steps)
            if (step.kind == contract::kUnixLink) fs::create_symlink(step.target, folder + "/" + step.name);
    }
    std::string installed = work + "contract_probe.exe";
    install_file(prefix, program(Side::win32, "contract_probe.exe"), installed);
    std::string reportPath = work + "report.txt";
    RunResult run =
        run_exact(prefix, RunRequest{"contract_probe.exe \"" + reportPath + "\" \"" + rows + "\"", installed});
    EXPECT_EQ(run.exitCode, 0u) << run.report;

    std::map<std::string, std::string> outcomes;
    std::stringstream in(read_file(linux_path(prefix, reportPath)));
    for (std::string line; std::getline(in, line);) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos) outcomes[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return outcomes;
}

TEST(PlatformContract, WineDoesWhatEveryRowSays) {
    std::map<std::string, std::string> outcomes = run_probe(prefix64());
    for (size_t i = 0; i < contract::kRowCount; ++i) {
        const contract::Row& row = contract::kRows[i];
        const char* expected = contract::expected_outcome(row, true);
        if (expected == nullptr) continue;
        ASSERT_EQ(outcomes.count(row.name), 1u) << row.name << ": no outcome reported";
        std::cout << row.name << ": " << outcomes[row.name] << "\n";
        EXPECT_EQ(outcomes[row.name], expected) << row.name << ": " << row.rule;
    }
}

}  // namespace
}  // namespace e2e
