/*
 * Picks a command by the first argument, runs it with the remaining ones and turns the outcome
 * into an exit code. A help word ends the run early, printing text instead of calling the command.
 * Commands report failure by throwing, and dispatch writes the message to err, with the usage
 * added when the arguments were wrong.
 */
#include "command_line.h"

namespace {

const char* const kToolName = "launcher-pack";

void print_tool_usage(const std::vector<Command>& commands, std::ostream& stream) {
    stream << "usage: " << kToolName << " COMMAND [OPTIONS] [ARGS]\n\ncommands:\n";
    for (const Command& command : commands) {
        std::string name = command.name;
        // Pads the name to 10 columns, so "pack" gets 6 blanks; a longer name gets one, as the
        // unsigned subtraction would wrap.
        stream << "  " << name << std::string(name.size() < 10 ? 10 - name.size() : 1, ' ')
               << command.summary << "\n";
    }
    stream << "\n'" << kToolName << " COMMAND --help' describes a command.\n";
}

bool is_help(const std::string& arg) { return arg == "--help" || arg == "-h"; }

const Command* find_command(const std::vector<Command>& commands, const std::string& name) {
    for (const Command& command : commands) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

bool asks_for_help(const CommandArgs& args) {
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        if (is_help(arg)) return true;
    }
    return false;
}

}  // namespace

int dispatch(const std::vector<Command>& commands, const CommandArgs& args, std::ostream& out,
             std::ostream& err) {
    if (args.empty()) {
        err << kToolName << ": no command given\n";
        print_tool_usage(commands, err);
        return kExitUsage;
    }
    if (is_help(args[0])) {
        print_tool_usage(commands, out);
        return kExitOk;
    }
    const Command* command = find_command(commands, args[0]);
    if (command == nullptr) {
        err << kToolName << ": unknown command '" << args[0] << "'\n";
        print_tool_usage(commands, err);
        return kExitUsage;
    }
    CommandArgs rest(args.begin() + 1, args.end());
    if (asks_for_help(rest)) {
        out << command->usage;
        return kExitOk;
    }
    // UsageError is a std::exception too, so its handler must stand first, or wrong arguments
    // would exit with kExitFailure and no usage.
    try {
        return command->run(rest, out, err);
    } catch (const UsageError& error) {
        err << kToolName << " " << command->name << ": " << error.what() << "\n" << command->usage;
        return kExitUsage;
    } catch (const std::exception& error) {
        err << kToolName << " " << command->name << ": " << error.what() << "\n";
        return kExitFailure;
    }
}

// Leaves *index on the value, so a loop's own increment moves on to the next argument.
std::string option_value(const CommandArgs& args, size_t* index) {
    const std::string& option = args[*index];
    if (*index + 1 >= args.size()) throw UsageError("option " + option + " needs a value");
    *index += 1;
    return args[*index];
}
