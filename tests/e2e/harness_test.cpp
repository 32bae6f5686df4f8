// The harness itself under Wine: the launcher's tests can only trust what they see if command
// lines arrive exactly, boxes are read right and hung programs are ended.
#include "wine_run.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

struct ExactLineCase {
    const char* name;
    std::string commandLine;
};

// Names the case in test output, instead of dumping its bytes.
void PrintTo(const ExactLineCase& c, std::ostream* os) { *os << c.name; }

class ExactCommandLine : public testing::TestWithParam<ExactLineCase> {};

// What `wine prog args` would re-quote or lose: tabs, unbalanced quotes, backslashes before
// quotes, blanks at the end, text beyond ASCII. (Not an empty line: Wine's CreateProcessW puts
// the quoted application name in its place, so run_exact refuses one.)
INSTANTIATE_TEST_SUITE_P(
    Harness, ExactCommandLine,
    testing::Values(ExactLineCase{"QuotedWithTail", "\"C:\\A B\\rec.exe\" /x /y"},
                    ExactLineCase{"TabAndTrailingBlanks", "C:\\T\\rec.exe\t/x  \"a b\"   "},
                    ExactLineCase{"UnclosedQuote", "\"C:\\A B\\rec.exe /x"},
                    ExactLineCase{"BackslashesAndQuotes", "rec a\\\\\"b\\\" \"c"},
                    ExactLineCase{"BeyondAscii", "rec Zo\xC3\xAB \"\xE2\x9C\x93 \xC3\xBC\" \xF0\x9F\x98\x80"}),
    [](const testing::TestParamInfo<ExactLineCase>& info) { return std::string(info.param.name); });

TEST_P(ExactCommandLine, ReachesTheProgramUnchangedOnBothSides) {
    const Prefix& prefix = prefix64();
    for (Side side : {Side::win32, Side::win64}) {
        std::string image = side == Side::win32 ? "C:\\A B\\rec32.exe" : "C:\\A B\\rec64.exe";
        install_file(prefix, program(side, "argrecord.exe"), image);
        std::string out = fresh_work_dir(prefix) + "args.txt";
        std::string cwd = fresh_work_dir(prefix);
        RunRequest request{GetParam().commandLine, image, {{"ARGRECORD_OUT", out}}, cwd};
        RunResult run = run_exact(prefix, request);

        ASSERT_TRUE(run.started) << run.report;
        EXPECT_EQ(run.exitCode, 0u) << run.report;
        std::vector<ArgRecord> records = read_argrecords(linux_path(prefix, out));
        ASSERT_EQ(records.size(), 1u) << run.report;
        EXPECT_EQ(records[0].commandLine, GetParam().commandLine);
        EXPECT_EQ(records[0].module, image);
        // The harness's Windows paths and the ones Windows gives agree.
        EXPECT_EQ(records[0].cwd + "\\", cwd);
        EXPECT_EQ(records[0].tempPath, temp_dir(prefix));
        EXPECT_EQ(records[0].arch, side == Side::win32 ? "x86" : "x64");
        EXPECT_EQ(records[0].nativeArch, 9u) << "a 64-bit prefix has an AMD64 processor";
    }
}

TEST(HarnessBoxes, ReadsEachBoxInOrderAndClosesIt) {
    const Prefix& prefix = prefix64();
    install_file(prefix, program(Side::win32, "showbox.exe"), "C:\\T\\showbox.exe");
    RunResult run = run_exact(prefix, {"showbox.exe "
                                       "warning Error \"Resource not found! 100%\" "
                                       "error Error \"two\nlines\" "
                                       "none Other plain",
                                       "C:\\T\\showbox.exe"});
    ASSERT_FALSE(run.timedOut) << "an open box was not closed:\n" << run.report;
    EXPECT_EQ(run.exitCode, 7u);
    ASSERT_EQ(run.boxes.size(), 3u) << run.report;
    EXPECT_EQ(run.boxes[0].caption, "Error");
    EXPECT_EQ(run.boxes[0].text, "Resource not found! 100%");
    EXPECT_EQ(run.boxes[0].icon, "warning");
    EXPECT_EQ(run.boxes[0].buttons, "1") << "OK alone";
    EXPECT_EQ(run.boxes[1].text, "two\nlines");
    EXPECT_EQ(run.boxes[1].icon, "error");
    EXPECT_EQ(run.boxes[2].caption, "Other");
    EXPECT_EQ(run.boxes[2].icon, "none");
}

TEST(HarnessRuns, EndsATreeThatOutlivesItsTimeout) {
    const Prefix& prefix = prefix64();
    install_file(prefix, program(Side::win32, "argrecord.exe"), "C:\\T\\rec32.exe");
    std::string out = fresh_work_dir(prefix) + "args.txt";
    RunRequest request{"rec", "C:\\T\\rec32.exe", {{"ARGRECORD_OUT", out}, {"ARGRECORD_STAY_MS", "600000"}}};
    request.timeoutMs = 4000;  // room for a slow first start on a busy machine
    RunResult run = run_exact(prefix, request);
    EXPECT_TRUE(run.timedOut) << run.report;
    EXPECT_EQ(read_argrecords(linux_path(prefix, out)).size(), 1u);
}

TEST(HarnessRuns, RefusesAnEmptyCommandLineItCantDeliver) {
    EXPECT_THROW(run_exact(prefix64(), {"", "C:\\T\\rec32.exe"}), std::invalid_argument);
}

TEST(HarnessRuns, ReportsAProgramThatCantStart) {
    RunResult run = run_exact(prefix64(), {"nothing.exe", "C:\\no such folder\\nothing.exe"});
    EXPECT_FALSE(run.started);
    EXPECT_NE(run.startError, 0u);
}

TEST(HarnessWine32, ThePrefixHasAnX86Processor) {
    const Prefix& prefix = prefix32();
    install_file(prefix, program(Side::win32, "argrecord.exe"), "C:\\T\\rec32.exe");
    std::string out = fresh_work_dir(prefix) + "args.txt";
    RunResult run = run_exact(prefix, {"rec /x", "C:\\T\\rec32.exe", {{"ARGRECORD_OUT", out}}});
    std::vector<ArgRecord> records = read_argrecords(linux_path(prefix, out));
    ASSERT_EQ(records.size(), 1u) << run.report;
    EXPECT_EQ(records[0].nativeArch, 0u) << "PROCESSOR_ARCHITECTURE_INTEL";
    EXPECT_EQ(records[0].tempPath, temp_dir(prefix));
}

}  // namespace
}  // namespace e2e
