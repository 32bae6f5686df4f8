// The tool's commands and the dispatch over them. A command is a row of a table: adding one
// means writing its function and adding its row in main.cpp.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

const int kExitOk = 0;
const int kExitFailure = 1;
const int kExitUsage = 2;

using CommandArgs = std::vector<std::string>;
using CommandFunction = int (*)(const CommandArgs& args, std::ostream& out, std::ostream& err);

struct Command {
    const char* name;
    const char* summary;  // one line, for the tool's --help
    const char* usage;    // the command's --help text
    CommandFunction run;
};

// Thrown by a command whose arguments are wrong; the dispatch prints the message and the
// command's usage on err and exits with kExitUsage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs the command that args[0] names with the rest of args. "--help" (or "-h") alone or
// after a command prints help on out.
int dispatch(const std::vector<Command>& commands, const CommandArgs& args, std::ostream& out,
             std::ostream& err);

// Takes the value of the option at args[*index] (the next argument), advancing *index.
std::string option_value(const CommandArgs& args, size_t* index);
