// What the commands say: each hint names only an option of the command that prints it and never
// offers to ship what can only fail; an option that several commands take reads the same in
// each; a mistyped command or option gets the nearest one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "commands/command_line.h"
#include "commands/embed_command.h"
#include "commands/inspect_command.h"
#include "common/nearest_word.h"
#include "commands/pack_command.h"
#include "commands/release_command.h"
#include "release/release_settings.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_runs.h"

namespace {

struct CommandWords {
    const char* name;
    CommandFunction run;
    std::string usage;
    const std::vector<HintText>* hints;
};

std::vector<CommandWords> commands() {
    return {{"pack", pack_command, pack_usage(), &pack_hints()},
            {"embed", embed_command, embed_usage(), &embed_hints()},
            {"inspect", inspect_command, inspect_usage(), &inspect_hints()},
            {"release", release_command, release_usage(), &release_hints()}};
}

std::set<std::string> option_words(const std::string& text) {
    std::set<std::string> words;
    std::regex option("--[a-z0-9][a-z0-9-]*");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        words.insert(it->str());
    return words;
}

TEST(Hints, NameOnlyOptionsOfTheCommandThatOffersThem) {
    for (const CommandWords& command : commands()) {
        std::set<std::string> own = option_words(command.usage);
        for (const HintText& hint : *command.hints) {
            for (const std::string& word : option_words(hint.text)) {
                if (word == "--{side}") continue;  // --x64 or --x86, both release's
                EXPECT_TRUE(own.count(word)) << command.name << " offers " << word << " in \"" << hint.text << "\"";
            }
        }
    }
    EXPECT_TRUE(option_words(release_usage()).count("--x64") && option_words(release_usage()).count("--x86"));
}

// Where an option of the same name means the same in several commands, it reads the same.
TEST(SharedOptions, ReadTheSameInEveryCommand) {
    const std::set<std::string> meaningPerCommand = {"--unsigned", "--x64", "--x86", "--config"};
    std::map<std::string, std::pair<std::string, std::string>> seen;  // option: its help, its command
    for (const CommandWords& command : commands()) {
        std::istringstream lines(command.usage.substr(command.usage.find("\nOptions:\n")));
        std::string line, option, help;
        auto done = [&] {
            if (option.empty() || meaningPerCommand.count(option)) return;
            auto [it, added] = seen.emplace(option, std::make_pair(help, command.name));
            EXPECT_TRUE(added || it->second.first == help)
                << option << " reads differently in " << it->second.second << " and " << command.name;
        };
        while (std::getline(lines, line)) {
            std::smatch m;
            if (std::regex_search(line, m, std::regex("^  (?:-[a-z], )?(--[a-z0-9-]+)(.*)$"))) {
                done();
                option = m[1];
                help = m[2];
            } else if (line.rfind("    ", 0) == 0) {
                help += line;
            } else {
                done();
                option.clear();
            }
        }
        done();
    }
    EXPECT_GT(seen.count("--allow-missing") + seen.count("--jobs") + seen.count("--follow-links"), 2u);
}

struct Outcome {
    int exitCode;
    std::string err;
};

Outcome run(CommandFunction command, const CommandArgs& args) {
    std::ostringstream out, err;
    int code = run_reporting(err, [&] { return command(args, out, err); });
    return {code, err.str()};
}

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

struct HintCase {
    const char* label;
    const char* command;  // pack, embed (the pack made unchecked first), inspect (of that pack), release
    std::vector<std::pair<std::string, std::vector<uint8_t>>> x64Files;  // the first is the main executable
    std::vector<std::string> says;
    std::vector<std::string> neverSays;
};

const std::vector<std::string> kNoSkipping = {"--unchecked"};

TEST(Hints, OfferWhatTheCommandCanDoAndNothingThatShipsWhatCanOnlyFail) {
    const std::vector<HintCase> cases = {
        {"pack: a truncated main executable",
         "pack",
         {{"tool.exe", cut(x64_program_importing({"kernel32.dll"}), 600)}},
         {"tool.exe"},
         kNoSkipping},
        {"pack: a text file as main executable",
         "pack",
         {{"tool.exe", text_bytes("text")}},
         {"is not a Windows program", "; give --main the tool's .exe"},
         kNoSkipping},
        {"pack: a missing DLL",
         "pack",
         {{"tool.exe", x64_program_importing({"vendor.dll"})}},
         {"; add vendor.dll to the files to pack; or give --allow-missing vendor.dll if every user's machine has it"},
         kNoSkipping},
        {"pack: a library of the other processor, harmless unless loaded",
         "pack",
         {{"tool.exe", x64_program()}, {"old.dll", x86_library()}},
         {"is a library for x86 (i386)", "; --unchecked packs it anyway",
          "--arch was not given: the main executable decided"},
         {}},
        {"embed: a library of the other processor",
         "embed",
         {{"tool.exe", x64_program()}, {"old.dll", x86_library()}},
         {"refusing to embed", "; --unchecked embeds it anyway"},
         {"--arch", "--main"}},
        {"embed: a missing DLL",
         "embed",
         {{"tool.exe", x64_program_importing({"vendor.dll"})}},
         {"; add vendor.dll to the x64 pack; or give --allow-missing vendor.dll"},
         kNoSkipping},
        {"inspect: a missing DLL",
         "inspect",
         {{"tool.exe", x64_program_importing({"vendor.dll"})}},
         {"; add vendor.dll to the x64 pack; or give --allow-missing vendor.dll"},
         kNoSkipping},
        {"release: a missing DLL",
         "release",
         {{"tool.exe", x64_program_importing({"vendor.dll"})}},
         {"; add vendor.dll to the x64 files (--x64 PATH); or give --allow-missing vendor.dll if every"},
         kNoSkipping},
        {"release: a library of the other processor",
         "release",
         {{"tool.exe", x64_program()}, {"old.dll", x86_library()}},
         {"is a library for x86 (i386)"},
         {"--unchecked", "--arch"}},
        {"release: a text file as main executable",
         "release",
         {{"tool.exe", text_bytes("text")}},
         {"; give --main the tool's .exe"},
         kNoSkipping},
    };
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchFolder folder;
        std::filesystem::create_directories(folder.file("x64"));
        std::filesystem::create_directories(folder.file("x86"));
        std::vector<std::string> files;
        for (const auto& [name, bytes] : c.x64Files) files.push_back(folder.write("x64/" + name, bytes));
        std::string x86 = folder.write("x86/tool.exe", x86_program());
        std::string command = c.command;
        Outcome outcome;
        if (command == "release") {
            if (release_settings().launcherImage.empty()) GTEST_SKIP() << "this build links no launcher";
            outcome = run(release_command, {"--allow-demo-branding", "--main", "tool.exe", "--x64", folder.file("x64"), "--x86", x86,
                                            "--unsigned", "-o", folder.file("r.exe")});
        } else {
            CommandArgs pack = {"--main", "tool.exe", "-o", folder.file("x64.pack")};
            pack.insert(pack.end(), files.begin(), files.end());
            if (command != "pack") pack.push_back("--unchecked");
            outcome = run(pack_command, pack);
            if (command == "embed") {
                ASSERT_EQ(run(pack_command, {"--main", "tool.exe", "-o", folder.file("x86.pack"), x86}).exitCode, 0);
                outcome = run(embed_command, {"--x64", folder.file("x64.pack"), "--x86", folder.file("x86.pack"), "-o",
                                              folder.file("r.exe")});
            } else if (command == "inspect") {
                outcome = run(inspect_command, {folder.file("x64.pack")});
            }
        }
        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        for (const std::string& part : c.says)
            EXPECT_NE(outcome.err.find(part), std::string::npos) << "missing \"" << part << "\" in: " << outcome.err;
        for (const std::string& part : c.neverSays)
            EXPECT_EQ(outcome.err.find(part), std::string::npos) << "offers \"" << part << "\" in: " << outcome.err;
    }
}

// A warning is escaped as an error is: no control character of a name reaches the terminal.
TEST(Hints, WarningsAreEscapedAsErrorsAre) {
    ScratchFolder folder;
    std::string tool = folder.write("tool.exe", x64_program_importing({"kernel32.dll"}, {"ext.dll"}));
    std::string output = folder.file("to\x1b[2Jol.pack");
    Outcome outcome = run(pack_command, {"--main", "tool.exe", "-o", output, tool});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("warning: "), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("to\\x1B[2Jol.pack: \"ext.dll\", delay-loaded by"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("; add ext.dll to the files to pack"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find('\x1b'), std::string::npos) << outcome.err;
}

TEST(NearestWord, IsTheOneMeantWhenItIsClose) {
    const std::vector<std::string> words = {"release", "pack", "embed", "inspect"};
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"relase", "release"}, {"pakc", "pack"},    {"inpsect", "inspect"}, {"embd", "embed"},
        {"emb", std::nullopt}, {"x", std::nullopt}, {"sign", std::nullopt}, {"pack", std::nullopt},
    };
    for (const auto& [word, meant] : cases) EXPECT_EQ(nearest_word(word, words), meant) << word;
    EXPECT_EQ(edit_distance("--allow-mising", "--allow-missing"), 1u);
    EXPECT_EQ(edit_distance("ab", "ba"), 1u);
    EXPECT_EQ(edit_distance("", "abc"), 3u);
}

// One release file a command: a second --config is a wrong command line, in every command that
// takes one.
TEST(SharedOptions, AReleaseFileIsNamedOnce) {
    for (const char* command : {"release", "inspect", "verify", "check-signing"}) {
        ProgramResult run = run_launcher_pack({command, "--config", "a.json", "--config", "b.json"});
        EXPECT_EQ(run.exitCode, 2) << command;
        EXPECT_NE(run.err.find(std::string("launcher-pack: ") + command + ": --config may be given once"),
                  std::string::npos)
            << command << ": " << run.err;
    }
}

TEST(NearestWord, IsSuggestedForAMistypedCommandOptionOrHelp) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"relase"}, "launcher-pack: unknown command 'relase'; did you mean 'release'?"},
        {{"help", "inpsect"}, "launcher-pack: unknown command 'inpsect'; did you mean 'inspect'?"},
        {{"pack", "--allow-mising", "x.dll"},
         "launcher-pack: pack: unknown option '--allow-mising'; did you mean --allow-missing?"},
        {{"release", "--unchecked"}, "launcher-pack: release: unknown option '--unchecked'\n"},
        {{"frobnicate"}, "launcher-pack: unknown command 'frobnicate'\n"},
    };
    for (const auto& [args, message] : cases) {
        ProgramResult run = run_launcher_pack(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
}

}  // namespace
