#include "commands/command_line.h"

const char* const kToolName = "launcher-pack";
#ifdef LAUNCHER_PACK_VERSION
const char* const kToolVersion = LAUNCHER_PACK_VERSION;
#else
const char* const kToolVersion = "unknown";
#endif

namespace {

const char* const kExitCodes =
    "\nexit status: 0 done (inspect: all checks passed), 1 refused or failed (the reason is on\n"
    "standard error, as \"launcher-pack: FILE: message\"), 2 wrong command line.\n";

void print_tool_usage(const std::vector<Command>& commands, std::ostream& stream) {
    stream << "usage: " << kToolName << " COMMAND [OPTIONS] [ARGS]\n"
           << "       " << kToolName << " --version | --help\n\ncommands:\n";
    for (const Command& command : commands) {
        std::string name = command.name;
        stream << "  " << name << std::string(name.size() < 10 ? 10 - name.size() : 1, ' ') << command.summary << "\n";
    }
    stream << "\n'" << kToolName << " COMMAND --help' describes a command.\n" << kExitCodes;
}

bool is_help(const std::string& arg) { return arg == "--help" || arg == "-h"; }

const Command* find_command(const std::vector<Command>& commands, const std::string& name) {
    for (const Command& command : commands) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

// The first of --help and --version before "--", or "".
std::string asks_for(const CommandArgs& args, size_t from) {
    for (size_t i = from; i < args.size(); ++i) {
        if (args[i] == "--") return "";
        if (is_help(args[i])) return "--help";
        if (args[i] == "--version") return "--version";
    }
    return "";
}

const OptionSpec* find_option(const std::vector<OptionSpec>& options, const std::string& name) {
    for (const OptionSpec& option : options) {
        if (name == option.name || (option.shortName != nullptr && name == option.shortName)) return &option;
    }
    return nullptr;
}

}  // namespace

ToolError::ToolError(std::string file, const std::string& message)
    : std::runtime_error(message), file_(std::move(file)) {}

void report_error(std::ostream& err, const std::string& file, const std::string& message) {
    err << kToolName << ": " << (file.empty() ? "" : file + ": ") << message << "\n";
}

std::string count_of(uint64_t count, const char* singular, const char* plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

int run_reporting(std::ostream& err, const std::function<int()>& body) {
    try {
        return body();
    } catch (const ToolError& error) {
        report_error(err, error.file(), error.what());
        return kExitFailure;
    }
}

int dispatch(const std::vector<Command>& commands, const CommandArgs& args, std::ostream& out, std::ostream& err) {
    std::string wanted = asks_for(args, 0);
    if (wanted == "--version" && (args.empty() || args[0] == "--version")) {
        out << kToolName << " " << kToolVersion << "\n";
        return kExitOk;
    }
    if (args.empty() || is_help(args[0])) {
        print_tool_usage(commands, args.empty() ? err : out);
        if (args.empty()) report_error(err, "", "no command given");
        return args.empty() ? kExitUsage : kExitOk;
    }
    const Command* command = find_command(commands, args[0]);
    if (command == nullptr) {
        report_error(err, "", "unknown command '" + args[0] + "'");
        print_tool_usage(commands, err);
        return kExitUsage;
    }
    CommandArgs rest(args.begin() + 1, args.end());
    if (wanted == "--help") {
        out << command->usage << kExitCodes;
        return kExitOk;
    }
    if (wanted == "--version") {
        out << kToolName << " " << kToolVersion << "\n";
        return kExitOk;
    }
    try {
        return run_reporting(err, [&] { return command->run(rest, out, err); });
    } catch (const UsageError& error) {
        report_error(err, "", std::string(command->name) + ": " + error.what());
        err << command->usage;
        return kExitUsage;
    } catch (const std::exception& error) {
        report_error(err, "", std::string(command->name) + ": " + error.what());
        return kExitFailure;
    }
}

std::vector<ParsedItem> parse_args(const CommandArgs& args, const std::vector<OptionSpec>& options) {
    std::vector<ParsedItem> items;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            items.push_back({"", arg});
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        std::string name = arg.substr(0, equals);
        const OptionSpec* option = find_option(options, name);
        if (option == nullptr) throw UsageError("unknown option '" + name + "'");
        ParsedItem item{option->name, ""};
        if (equals != std::string::npos) {
            if (!option->takesValue) throw UsageError("option " + name + " takes no value");
            item.value = arg.substr(equals + 1);
        } else if (option->takesValue) {
            if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
            item.value = args[++i];
        }
        items.push_back(item);
    }
    return items;
}

int parse_number(const std::string& option, const std::string& text, int lowest, int highest) {
    size_t used = 0;
    long value = lowest - 1L;
    try {
        value = std::stol(text, &used);
    } catch (const std::exception&) {
    }
    if (used != text.size() || text.empty() || !isdigit(static_cast<unsigned char>(text[0])))
        throw UsageError(option + " needs a number, not '" + text + "'");
    if (value < lowest || value > highest) {
        throw UsageError(option + " " + text + " is out of range: it takes " + std::to_string(lowest) + " to " +
                         std::to_string(highest));
    }
    return static_cast<int>(value);
}
