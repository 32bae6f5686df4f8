// The launch under Wine: launch_demo.exe holds the launcher's real launch code and starts the
// program named by LAUNCH_DEMO_TARGET (here the argrecord.exe stand-in, in a folder with blanks)
// with the argument tail of its own command line.
#include "wine_run.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace e2e {
namespace {

const char* const kTarget = "C:\\Program Files\\Demo Tool\\argrecord.exe";
const char* const kQuotedImage = "C:\\A B\\start.exe";
const char* const kPlainImage = "C:\\T\\start.exe";

// Puts launch_demo.exe at both image paths and the stand-in at the target; false when the demo
// isn't built.
bool install_demo(const Prefix& prefix) {
    std::string demo = program(Side::win32, "launch_demo.exe");
    if (!std::filesystem::exists(demo)) return false;
    install_file(prefix, demo, kQuotedImage);
    install_file(prefix, demo, kPlainImage);
    install_file(prefix, program(Side::win64, "argrecord.exe"), kTarget);
    return true;
}

#define REQUIRE_DEMO(prefix)   \
    if (!install_demo(prefix)) \
    GTEST_SKIP() << "launch_demo.exe isn't built yet: " << program(Side::win32, "launch_demo.exe")

struct Launch {
    RunResult run;
    std::vector<ArgRecord> records;
    std::string cwd;
};

Launch launch(const Prefix& prefix, const std::string& image, const std::string& commandLine,
              const std::string& target = kTarget) {
    std::string out = fresh_work_dir(prefix) + "args.txt";
    std::string cwd = fresh_work_dir(prefix);
    RunRequest request{commandLine, image, {{"LAUNCH_DEMO_TARGET", target}, {"ARGRECORD_OUT", out}}, cwd};
    RunResult run = run_exact(prefix, request);
    return {run, read_argrecords(linux_path(prefix, out)), cwd};
}

struct TailCase {
    const char* name;
    const char* image;
    std::string commandLine;
    std::string tail;
};

// Names the case in test output, instead of dumping its bytes.
void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

class ForwardsTail : public testing::TestWithParam<TailCase> {};

// An empty command line isn't here: under Wine no program can be given one (see run_exact).
INSTANTIATE_TEST_SUITE_P(
    Launch, ForwardsTail,
    testing::Values(TailCase{"QuotedWithArguments", kQuotedImage, "\"C:\\A B\\start.exe\" /x /y", "/x /y"},
                    TailCase{"QuotedAlone", kQuotedImage, "\"C:\\A B\\start.exe\"", ""},
                    TailCase{"QuotedOneBlank", kQuotedImage, "\"C:\\A B\\start.exe\" ", ""},
                    TailCase{"QuotedThreeBlanks", kQuotedImage, "\"C:\\A B\\start.exe\"   /x", "  /x"},
                    TailCase{"TextAfterClosingQuote", kQuotedImage, "\"C:\\A B\\start.exe\"z /x", "/x"},
                    TailCase{"UnclosedQuote", kQuotedImage, "\"C:\\A B\\start.exe /x", ""},
                    TailCase{"UnquotedWithQuotedArgument", kPlainImage, "C:\\T\\start.exe /x \"a b\"", "/x \"a b\""},
                    TailCase{"UnquotedAlone", kPlainImage, "C:\\T\\start.exe", ""},
                    TailCase{"TabIsNoBlank", kPlainImage, "C:\\T\\start.exe\t/x", ""},
                    TailCase{"BlankInsideUnquotedPath", kQuotedImage, "C:\\A B\\start.exe /x", "B\\start.exe /x"},
                    TailCase{"TabsBackslashesAndQuotesStay", kPlainImage, "C:\\T\\start.exe \t\"a\\\" b\\\\ \t",
                             "\t\"a\\\" b\\\\ \t"},
                    TailCase{"BeyondAscii", kPlainImage, "C:\\T\\start.exe Zo\xC3\xAB \xE2\x9C\x93",
                             "Zo\xC3\xAB \xE2\x9C\x93"}),
    [](const testing::TestParamInfo<TailCase>& info) { return std::string(info.param.name); });

TEST_P(ForwardsTail, ToTheQuotedTargetInTheLaunchersDirectory) {
    const Prefix& prefix = prefix64();
    REQUIRE_DEMO(prefix);
    Launch result = launch(prefix, GetParam().image, GetParam().commandLine);

    ASSERT_TRUE(result.run.started) << result.run.report;
    EXPECT_FALSE(result.run.timedOut) << result.run.report;
    EXPECT_EQ(result.run.exitCode, 0u);
    EXPECT_TRUE(result.run.boxes.empty()) << result.run.report;
    ASSERT_EQ(result.records.size(), 1u) << "the target should start once\n" << result.run.report;
    EXPECT_EQ(result.records[0].commandLine, "\"" + std::string(kTarget) + "\" " + GetParam().tail);
    EXPECT_EQ(result.records[0].module, kTarget);
    // Started in the launcher's current directory, not in the target's folder.
    EXPECT_EQ(result.records[0].cwd + "\\", result.cwd);
}

// A cut tail would be another command ("--dry-run" as "--dry-r"): it reaches the tool whole.
TEST(LaunchWhole, ALongTailReachesTheToolWhole) {
    const Prefix& prefix = prefix64();
    REQUIRE_DEMO(prefix);
    std::string tail;
    for (int i = 0; tail.size() < 3000; ++i) tail += "arg" + std::to_string(i) + " ";
    tail += "--dry-run";
    Launch result = launch(prefix, kPlainImage, "C:\\T\\start.exe " + tail);

    ASSERT_EQ(result.records.size(), 1u) << result.run.report;
    EXPECT_EQ(result.records[0].commandLine, "\"" + std::string(kTarget) + "\" " + tail);
}

struct StartFailureCase {
    const char* name;
    const char* target;
};

// Names the case in test output, instead of dumping its bytes.
void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.name; }

class StartFailure : public testing::TestWithParam<StartFailureCase> {};

INSTANTIATE_TEST_SUITE_P(Launch, StartFailure,
                         testing::Values(StartFailureCase{"MissingFile", "C:\\Program Files\\Demo Tool\\missing.exe"},
                                         StartFailureCase{"MissingFolder", "C:\\No Such Folder\\argrecord.exe"}),
                         [](const testing::TestParamInfo<StartFailureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(StartFailure, ShowsOneErrorBoxAndStartsNothing) {
    const Prefix& prefix = prefix64();
    REQUIRE_DEMO(prefix);
    Launch result = launch(prefix, kQuotedImage, "\"C:\\A B\\start.exe\" /x", GetParam().target);

    EXPECT_FALSE(result.run.timedOut) << result.run.report;
    EXPECT_EQ(result.run.exitCode, 0u);
    EXPECT_TRUE(result.records.empty()) << "nothing should have started";
    ASSERT_EQ(result.run.boxes.size(), 1u) << result.run.report;
    const Box& box = result.run.boxes[0];
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.text, "Could not start the tool! Please contact us at " LAUNCHER_SUPPORT_ADDRESS);
    EXPECT_EQ(box.icon, "error");
    EXPECT_EQ(box.buttons, "1") << "OK alone";
}

}  // namespace
}  // namespace e2e
