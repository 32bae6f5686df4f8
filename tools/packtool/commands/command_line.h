// The tool's commands, their options and the dispatch over them. A command is a row of a
// table: adding one means writing its function and adding its row in main.cpp.
#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// The exit codes of every command, as --help and the README give them.
const int kExitOk = 0;       // done; for inspect: everything checked is right
const int kExitFailure = 1;  // refused or failed; the reason is on standard error
const int kExitUsage = 2;    // the command line is wrong; the usage follows on standard error

extern const char* const kToolName;     // "launcher-pack", the first word of every message
extern const char* const kToolVersion;  // the project's version, from the build

using CommandArgs = std::vector<std::string>;
using CommandFunction = int (*)(const CommandArgs& args, std::ostream& out, std::ostream& err);

struct Command {
    const char* name;
    const char* summary;  // one line, for the tool's --help
    const char* usage;    // the command's --help text
    CommandFunction run;
};

// A refusal or failure about one file: shown as "launcher-pack: FILE: message" and exit 1.
// file may be empty for a fault that concerns no single file.
class ToolError : public std::runtime_error {
  public:
    ToolError(std::string file, const std::string& message);
    const std::string& file() const { return file_; }

  private:
    std::string file_;
};

// Thrown by a command whose arguments are wrong; the dispatch prints the message and the
// command's usage on err and exits with kExitUsage.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The one form of every message: "launcher-pack: FILE: message\n" (no "FILE: " without a file).
void report_error(std::ostream& err, const std::string& file, const std::string& message);

// "1 entry", "2 entries".
std::string count_of(uint64_t count, const char* singular, const char* plural);

// Runs the command that args[0] names with the rest of args. "--help"/"-h" and "--version"
// alone or anywhere before "--" print on out and exit 0.
int dispatch(const std::vector<Command>& commands, const CommandArgs& args, std::ostream& out, std::ostream& err);

// Runs body, reporting a ToolError on err as exit 1: the one place that turns a refusal into
// its message (the dispatch goes through it; tests may call it directly).
int run_reporting(std::ostream& err, const std::function<int()>& body);

// Options of one command. "--name VALUE", "--name=VALUE" and, with a short form, "-o VALUE"
// give a value; "--" ends the options; "-" alone is an argument.
struct OptionSpec {
    const char* name;       // "--main"
    const char* shortName;  // "-o", or nullptr
    bool takesValue;
};

// One option or one argument, in command-line order.
struct ParsedItem {
    std::string option;  // the option's long name, "" for an argument
    std::string value;   // the option's value or the argument
};

// Throws UsageError for an unknown option or a value that is missing or not wanted.
std::vector<ParsedItem> parse_args(const CommandArgs& args, const std::vector<OptionSpec>& options);

// The number in text (decimal, within [lowest, highest]), or UsageError naming option.
int parse_number(const std::string& option, const std::string& text, int lowest, int highest);
