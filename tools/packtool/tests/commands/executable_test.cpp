// Runs the built launcher-pack as a release script would.
#include <gtest/gtest.h>

#include "tests/support/test_files.h"
#include "tests/support/tool_runs.h"

namespace {

using ToolRun = ProgramResult;

// The tool run on words separated by blanks (none of the tests' paths holds one).
ToolRun run_tool(const std::string& words) {
    std::vector<std::string> args;
    for (size_t start = 0, end; start < words.size(); start = end + 1) {
        end = words.find(' ', start);
        if (end == std::string::npos) end = words.size();
        if (end > start) args.push_back(words.substr(start, end - start));
    }
    return run_launcher_pack(args);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Executable, HelpGoesToStandardOutput) {
    ScratchFolder folder;
    ToolRun tool = run_tool("--help");
    EXPECT_EQ(tool.exitCode, 0);
    EXPECT_TRUE(has(tool.out, "pack ") && has(tool.out, "inspect ")) << tool.out;
    ToolRun pack = run_tool("pack --help");
    EXPECT_EQ(pack.exitCode, 0);
    EXPECT_TRUE(has(pack.out, "Usage: launcher-pack pack --main NAME")) << pack.out;
    EXPECT_EQ(pack.err, "");
}

TEST(Executable, HelpCommandShowsTheToolsAndEachCommandsHelp) {
    ScratchFolder folder;
    ToolRun tool = run_tool("help");
    EXPECT_EQ(tool.exitCode, 0);
    EXPECT_EQ(tool.out, run_tool("--help").out);
    for (const char* command : {"release", "pack", "embed", "inspect", "check-signing"}) {
        ToolRun help = run_tool(std::string("help ") + command);
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_EQ(help.out, run_tool(std::string(command) + " --help").out) << command;
        EXPECT_TRUE(has(help.out, std::string("Usage: launcher-pack ") + command)) << help.out;
    }
    ToolRun unknown = run_tool("help unpack");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(has(unknown.err, "launcher-pack: unknown command 'unpack'")) << unknown.err;
}

// help2man reads the options from lines "  --opt ARG  text" below a "Usage:" line.
TEST(Executable, HelpListsEveryOptionOnItsOwnLine) {
    ScratchFolder folder;
    ToolRun pack = run_tool("pack --help");
    for (const char* line : {"\n  --main NAME  ", "\n  -o, --output FILE  ", "\n  --unchecked  ", "\n  -j, --jobs N  "})
        EXPECT_TRUE(has(pack.out, line)) << line << " in " << pack.out;
}

TEST(Executable, VersionAndHelpOfEveryCommandGoToStandardOutput) {
    ScratchFolder folder;
    for (const char* arguments : {"--version", "pack --version", "release --version", "inspect --version"}) {
        ToolRun run = run_tool(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments;
        EXPECT_TRUE(has(run.out, "launcher-pack ") && run.err.empty()) << arguments << ": " << run.out << run.err;
    }
    for (const char* arguments :
         {"--help", "release --help", "pack --help", "embed --help", "inspect -h", "check-signing --help"}) {
        ToolRun run = run_tool(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments;
        EXPECT_TRUE(has(run.out, "exit status: 0 done")) << arguments << ": " << run.out;
        // check-signing's 0 and the signing script's messages are named with the others.
        EXPECT_TRUE(has(run.out, "check-signing: a release would sign") && has(run.out, "\"sign.sh: message\""))
            << arguments << ": " << run.out;
    }
}

TEST(Executable, OptionValuesAfterAnEqualsSignAndFilesAfterDoubleDash) {
    ScratchFolder folder;
    folder.write("-tool.exe", x64_program(3000));
    std::string pack = folder.file("x64.pack");
    ToolRun packed =
        run_tool("pack --main=-tool.exe --output=" + pack + " --arch=x64 --jobs=2 -- " + folder.file("-tool.exe"));
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_EQ(packed.out,
              "wrote " + pack + ": x64 pack, 1 entry, " + std::to_string(read_bytes(pack).size()) + " bytes\n");
}

TEST(Executable, UsageMistakesExitTwoWithUsageOnStandardError) {
    ScratchFolder folder;
    for (const char* arguments : {"", "unpack x.pack", "pack --main a.exe", "inspect", "inspect --verbose x",
                                  "release --main a.exe", "embed --x64=a"}) {
        ToolRun run = run_tool(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments;
        EXPECT_TRUE(has(run.err, "Usage: launcher-pack")) << arguments << ": " << run.err;
        EXPECT_EQ(run.out, "") << arguments;
    }
}

TEST(Executable, PacksThenInspects) {
    ScratchFolder folder;
    folder.write("tool.exe", x86_program(40000));
    folder.write("helper.dll", noise_bytes(3000, 7));
    std::string pack = folder.file("x64.pack");
    ToolRun packed =
        run_tool("pack --main tool.exe -o " + pack + " " + folder.file("tool.exe") + " " + folder.file("helper.dll"));
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    ToolRun inspected = run_tool("inspect " + pack);
    EXPECT_EQ(inspected.exitCode, 0) << inspected.err;
    EXPECT_TRUE(has(inspected.out, "40000  tool.exe; program for x86 (i386)") &&
                has(inspected.out, "3000  helper.dll; not a Windows image"))
        << inspected.out;
}

TEST(Executable, RefusalExitsOneNamingTheFile) {
    ScratchFolder folder;
    std::string missing = folder.file("missing.dll");
    ToolRun run = run_tool("pack --main missing.dll -o " + folder.file("x.pack") + " " + missing);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "launcher-pack: " + missing +
                           ": there is no such file or folder: give the folder that holds the tool's build, or one of "
                           "its files\n");
}

TEST(Executable, WindowsImageGoesToImageInspection) {
    ScratchFolder folder;
    std::string image = folder.write("launcher.exe", repetitive_bytes(4096));  // starts with "MZ"
    ToolRun run = run_tool("inspect " + image);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_FALSE(has(run.err, "not a valid pack")) << run.err;
}

}  // namespace
