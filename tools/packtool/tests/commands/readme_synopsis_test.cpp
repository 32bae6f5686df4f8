// The README's synopses (the block under "The launcher's tool") are the tool's own usage lines,
// as `launcher-pack COMMAND --help` prints them from each command's option table: every command
// that `launcher-pack --help` lists, in its order, then the tool's own forms. Compared form by
// form, word by word, so the README may wrap a form where it likes but can't drift from the tool.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/tool_runs.h"

namespace {

std::string joined_words(const std::string& text) {
    std::istringstream in(text);
    std::string form;
    for (std::string word; in >> word;) form += (form.empty() ? "" : " ") + word;
    return form;
}

bool indented(const std::string& line) { return !line.empty() && line[0] == ' '; }

bool starts_form(const std::string& line) {
    size_t word = line.find_first_not_of(' ');
    return word != std::string::npos && line.compare(word, 14, "launcher-pack ") == 0;
}

// The forms of lines: each starts at a line beginning with "launcher-pack" (indented or not),
// and an indented line that doesn't goes on with the form before it.
std::vector<std::string> forms_of(const std::vector<std::string>& lines) {
    std::vector<std::string> forms;
    for (const std::string& line : lines) {
        if (starts_form(line) || forms.empty())
            forms.push_back(joined_words(line));
        else
            forms.back() += " " + joined_words(line);
    }
    return forms;
}

// The usage lines at the head of a --help text, "Usage: " taken off, up to the blank line.
std::vector<std::string> usage_lines(const std::string& help) {
    std::istringstream in(help);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line) && !line.empty();) {
        if (line.rfind("Usage: ", 0) == 0)
            lines.push_back(line.substr(7));
        else if (indented(line))
            lines.push_back(line.substr(std::min(line.size(), size_t(7))));
    }
    return lines;
}

// The commands of the "Commands:" block of the tool's --help.
std::vector<std::string> commands_listed(const std::string& help) {
    std::istringstream in(help);
    std::vector<std::string> commands;
    bool inBlock = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "Commands:") {
            inBlock = true;
        } else if (inBlock && line.empty()) {
            break;
        } else if (inBlock) {
            std::istringstream words(line);
            std::string name;
            words >> name;
            commands.push_back(name);
        }
    }
    return commands;
}

// The lines of the first code block after the heading "## The launcher's tool".
std::vector<std::string> readme_synopsis_lines() {
    std::ifstream readme(LAUNCHER_README);
    std::vector<std::string> lines;
    bool inSection = false, inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (line == "## The launcher's tool") {
            inSection = true;
        } else if (inSection && line.rfind("```", 0) == 0) {
            if (inBlock) break;
            inBlock = true;
        } else if (inBlock) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(Readme, SynopsesAreTheUsageLinesOfTheToolsHelp) {
    ProgramResult tool = run_launcher_pack({"--help"});
    ASSERT_EQ(tool.exitCode, 0) << tool.err;
    std::vector<std::string> expectedLines;
    for (const std::string& command : commands_listed(tool.out)) {
        ProgramResult help = run_launcher_pack({command, "--help"});
        ASSERT_EQ(help.exitCode, 0) << command << ": " << help.err;
        for (const std::string& line : usage_lines(help.out)) expectedLines.push_back(line);
    }
    for (const std::string& line : usage_lines(tool.out)) expectedLines.push_back(line);
    ASSERT_GT(expectedLines.size(), 2u) << tool.out;

    std::string block;
    for (const std::string& line : expectedLines) block += line + "\n";
    EXPECT_EQ(forms_of(readme_synopsis_lines()), forms_of(expectedLines))
        << "The synopsis block under \"The launcher's tool\" in " << LAUNCHER_README << " should read:\n"
        << block;
}

}  // namespace
