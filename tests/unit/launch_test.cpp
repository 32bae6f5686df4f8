#include <gtest/gtest.h>

#include "launch/launch.h"
#include "double/platform_double.h"

namespace {

struct TailCase {
    const char16_t* commandLine;  // nullptr: GetCommandLineW gives none
    const char16_t* tail;
};

// A quoted name ends at its closing quote, and anything glued to it up to the blank is dropped, as
// the z is. One blank is then removed, so three leave two. Without a closing quote the rest
// belongs to the name and the tail is empty. A tab is no blank here: it stays part of the name.
const TailCase kTailCases[] = {
    {u"\"C:\\A B\\start.exe\" /x /y", u"/x /y"},
    {u"\"C:\\A B\\start.exe\"", u""},
    {u"\"C:\\A B\\start.exe\" ", u""},
    {u"\"C:\\A B\\start.exe\"   /x", u"  /x"},
    {u"\"C:\\A B\\start.exe\"z /x", u"/x"},
    {u"\"C:\\A B\\start.exe /x", u""},
    {u"C:\\T\\start.exe /x \"a b\"", u"/x \"a b\""},
    {u"C:\\T\\start.exe", u""},
    {u"C:\\T\\start.exe\t/x", u""},
    {u"C:\\A B\\start.exe /x", u"B\\start.exe /x"},
    {u"", u""},
    {u"\"\" /x", u"/x"},
    {nullptr, u""},
};

// The child command line, or "(too long)".
std::u16string child_command_line(const std::u16string& path, const char16_t* tail) {
    char16_t out[32768];
    return build_child_command_line(out, path.c_str(), tail) ? out : u"(too long)";
}

}  // namespace

TEST(ArgumentTail, FollowsTheProgramNameAndOneBlank) {
    platform_double::reset();
    for (const TailCase& c : kTailCases) {
        std::u16string shown = c.commandLine ? c.commandLine : u"(none)";
        // The result is read as NUL-terminated text even for a null command line, so it must be an
        // empty string there and not null.
        EXPECT_EQ(std::u16string(find_argument_tail(c.commandLine)), c.tail) << std::string(shown.begin(), shown.end());
    }
}

TEST(ChildCommandLine, QuotesThePathAndKeepsTheTailUnchanged) {
    platform_double::reset();
    EXPECT_EQ(child_command_line(u"C:\\Temp Dir\\Q\\tool.exe", u"/x \"a b\""),
              u"\"C:\\Temp Dir\\Q\\tool.exe\" /x \"a b\"");
    EXPECT_EQ(child_command_line(u"C:\\Q\\tool.exe", u""), u"\"C:\\Q\\tool.exe\" ") << "the blank stays";
}

// A cut tail would hand the tool another command ("--dry-run" as "--dry-r"): it goes whole, up
// to Windows' limit of 32,767 units with the NUL.
TEST(ChildCommandLine, HoldsTheWholeTailUpToWindowsLimit) {
    platform_double::reset();
    std::u16string path(259, u'p');
    // Two quotes, the blank and 259 path units take 262, so this tail brings the line to 32,766
    // units, and the NUL makes 32,767.
    std::u16string longest(32766 - 262, u't');
    EXPECT_EQ(child_command_line(path, longest.c_str()), u"\"" + path + u"\" " + longest);
    std::u16string oneMore = longest + u"t";
    EXPECT_EQ(child_command_line(path, oneMore.c_str()), u"(too long)");
}

class LaunchTool : public ::testing::Test {
  protected:
    void SetUp() override { platform_double::reset(); }
    platform_double::State& state = platform_double::state();
};

TEST_F(LaunchTool, StartsTheToolWithTheDocumentedParametersAndClosesItsHandles) {
    state.config.commandLine = u"\"C:\\Downloads\\start.exe\" --scan C:\\";
    launch_tool(u"C:\\T\\QuorvelRansomDecryptor\\tool.exe");
    ASSERT_EQ(state.processes.size(), 1u);
    const platform_double::ProcessStart& start = state.processes[0];
    EXPECT_FALSE(start.hasApplicationName);
    EXPECT_EQ(start.commandLine, u"\"C:\\T\\QuorvelRansomDecryptor\\tool.exe\" --scan C:\\");
    EXPECT_FALSE(start.hasProcessAttributes);
    EXPECT_FALSE(start.hasThreadAttributes);
    EXPECT_FALSE(start.inheritHandles);
    EXPECT_EQ(start.creationFlags, 0u);
    EXPECT_FALSE(start.hasEnvironment);
    EXPECT_FALSE(start.hasCurrentDirectory);
    EXPECT_EQ(start.startupInfoSize, 68u);
    // PROCESS_CREATION_MITIGATION_POLICY_IMAGE_LOAD_NO_REMOTE_ALWAYS_ON | _NO_LOW_LABEL_ALWAYS_ON
    EXPECT_EQ(start.mitigationPolicy, (1ull << 52) | (1ull << 56));
    EXPECT_TRUE(start.processInformationZeroed);
    EXPECT_TRUE(state.boxes.empty());
    EXPECT_EQ(state.openHandles, 0u) << "both handles of the started process are closed";
}

TEST_F(LaunchTool, ACommandLinePastWindowsLimitStartsNothing) {
    // The launcher's own line is within the limit at 32,760 units, but 15 path units, two quotes,
    // a blank and the tail's 32,750 make 32,768.
    state.config.commandLine = u"start.exe " + std::u16string(32750, u'a');
    launch_tool(u"C:\\T\\Q\\tool.exe");
    EXPECT_TRUE(state.processes.empty());
    ASSERT_EQ(state.boxes.size(), 1u);
    EXPECT_EQ(state.boxes[0].text, u"Could not start the tool! Please contact us at " LAUNCHER_SUPPORT_ADDRESS);
}

TEST_F(LaunchTool, AStartThatFailsShowsOneErrorBox) {
    state.config.createProcessFails = true;
    launch_tool(u"C:\\T\\Q\\missing.exe");
    ASSERT_EQ(state.boxes.size(), 1u);
    EXPECT_EQ(state.boxes[0].text, u"Could not start the tool! Please contact us at " LAUNCHER_SUPPORT_ADDRESS);
    EXPECT_EQ(state.boxes[0].caption, u"Error");
    EXPECT_EQ(state.boxes[0].type, 0x10u);
    EXPECT_FALSE(state.boxes[0].hasOwner);
}
