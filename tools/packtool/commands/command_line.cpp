#include "commands/command_line.h"

#include <algorithm>
#include <sstream>

#include "common/nearest_word.h"
#include "common/utf_text.h"

// The header's extern declaration gives this constant external linkage; without it, a const at
// namespace scope would be private to this source.
const char* const kToolName = "launcher-pack";
#ifdef LAUNCHER_PACK_VERSION
const char* const kToolVersion = LAUNCHER_PACK_VERSION;
#else
const char* const kToolVersion = "unknown";
#endif

namespace {

const char* const kExitCodes =
    "\nexit status: 0 done (inspect: all checks passed; check-signing: a release would sign;\n"
    "verify: every byte matched), 1 refused or failed (the reason is on standard error, as\n"
    "\"launcher-pack: FILE: message\", or as \"sign.sh: message\" from the signing script),\n"
    "2 wrong command line.\n";

void print_tool_usage(const std::vector<Command>& commands, std::ostream& stream) {
    stream << "Usage: " << kToolName << " COMMAND [OPTIONS] [ARGS]\n"
           << "       " << kToolName << " help [COMMAND] | --version | --help\n\nCommands:\n";
    size_t width = 0;  // the longest name, and two blanks
    for (const Command& command : commands) width = std::max(width, std::string(command.name).size() + 2);
    for (const Command& command : commands) {
        std::string name = command.name;
        stream << "  " << name << std::string(width - name.size(), ' ') << command.summary << "\n";
    }
    stream << "\n'" << kToolName << " help COMMAND' (or '" << kToolName << " COMMAND --help') describes a command.\n"
           << kExitCodes;
}

// Where an option's help starts: the longest option line of the tool, and two blanks.
const size_t kHelpColumn = 22;
// The width of the usage line, at which it goes on at the next line.
const size_t kUsageWidth = 92;

// "--main NAME", "[-o OUT]", "--x64 PATH [--x64 PATH]...": how the usage line shows an option.
std::string synopsis_word(const OptionText& option) {
    // The usage line prefers the short form, so an option with both shows as "-o OUT" here, while
    // put_option_line lists both.
    std::string word = option.shortName != nullptr ? option.shortName : option.name;
    if (option.valueName != nullptr) word += std::string(" ") + option.valueName;
    if (option.given == Given::Repeated) return word + " [" + word + "]...";
    if (option.given == Given::OptionalRepeated) return "[" + word + "]...";
    return option.given == Given::Optional ? "[" + word + "]" : word;
}

void put_option_line(const OptionText& option, std::ostream& stream) {
    std::string left = "  ";
    if (option.shortName != nullptr) left += std::string(option.shortName) + ", ";
    left += option.name;
    if (option.valueName != nullptr) left += std::string(" ") + option.valueName;
    // Text of up to 20 characters is padded to column 22, and longer text gets two blanks. "
    // --x64 PACKX64.bin" has 19 characters and gets 3.
    left += std::string(left.size() + 2 <= kHelpColumn ? kHelpColumn - left.size() : 2, ' ');
    std::string help = option.help;
    // The <= lets an empty help text still print its option line. At the last piece end is
    // help.size(), so start becomes one more than that and the loop stops.
    for (size_t start = 0, end; start <= help.size(); start = end + 1) {
        end = help.find('\n', start);
        if (end == std::string::npos) end = help.size();
        stream << (start == 0 ? left : std::string(kHelpColumn, ' ')) << help.substr(start, end - start) << "\n";
    }
}

bool is_help(const std::string& arg) { return arg == "--help" || arg == "-h"; }

const Command* find_command(const std::vector<Command>& commands, const std::string& name) {
    for (const Command& command : commands) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

// "unknown command 'relase'; did you mean 'release'?"
std::string unknown_command(const std::vector<Command>& commands, const std::string& name) {
    std::vector<std::string> names;
    for (const Command& command : commands) names.push_back(command.name);
    std::optional<std::string> meant = nearest_word(name, names);
    return "unknown command '" + name + "'" + (meant ? "; did you mean '" + *meant + "'?" : "");
}

// "unknown option '--allow-mising'; did you mean --allow-missing?": the nearest long option.
std::string unknown_option(const std::vector<OptionText>& options, const std::string& name) {
    std::vector<std::string> names;
    for (const OptionText& option : options) names.push_back(option.name);
    std::optional<std::string> meant = nearest_word(name, names);
    return "unknown option '" + name + "'" + (meant ? "; did you mean " + *meant + "?" : "");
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

// The result points into options, so it is valid only while that vector lives and isn't resized.
const OptionText* find_option(const std::vector<OptionText>& options, const std::string& name) {
    for (const OptionText& option : options) {
        if (name == option.name || (option.shortName != nullptr && name == option.shortName)) return &option;
    }
    return nullptr;
}

// "help" alone is the tool's --help, "help COMMAND" the command's.
int help(const std::vector<Command>& commands, const CommandArgs& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 1 || (args.size() == 2 && is_help(args[1]))) {
        print_tool_usage(commands, out);
        return kExitOk;
    }
    const Command* command = args.size() == 2 ? find_command(commands, args[1]) : nullptr;
    if (command == nullptr) {
        report_error(err, "", args.size() == 2 ? unknown_command(commands, args[1]) : "help takes one COMMAND");
        print_tool_usage(commands, err);
        return kExitUsage;
    }
    out << command->usage() << kExitCodes;
    return kExitOk;
}

}  // namespace

void report_error(std::ostream& err, const std::string& file, const std::string& message) {
    err << kToolName << ": " << terminal_text((file.empty() ? "" : file + ": ") + message) << "\n";
}

void report_warning(std::ostream& err, const std::string& file, const std::string& message) {
    err << kToolName << ": warning: " << terminal_text((file.empty() ? "" : file + ": ") + message) << "\n";
}

std::string with_hints(const std::string& message, const std::vector<Hint>& hints, const std::vector<HintText>& table) {
    std::vector<std::string> said;
    for (const Hint& hint : hints) {
        auto row = std::find_if(table.begin(), table.end(), [&](const HintText& t) { return t.remedy == hint.remedy; });
        if (row == table.end()) continue;
        std::string text = row->text;
        for (const auto& [field, value] :
             {std::pair<std::string, std::string>{"{name}", hint.name}, {"{side}", hint.side}}) {
            for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
                text.replace(at, field.size(), value);
        }
        if (std::find(said.begin(), said.end(), text) == said.end()) said.push_back(text);
    }
    std::string result = message;
    for (const std::string& text : said) result += "; " + text;
    return result;
}

int run_offering(const std::vector<HintText>& table, const std::function<int()>& body) {
    try {
        return body();
    } catch (const ToolError& error) {
        if (error.hints().empty()) throw;
        throw ToolError(error.file(), with_hints(error.what(), error.hints(), table));
    }
}

std::string usage_text(const char* name, const char* arguments, const char* description,
                       const std::vector<OptionText>& options, const char* notes) {
    std::ostringstream text;
    std::string lead = std::string("Usage: ") + kToolName + " " + name;
    std::string line = lead;
    auto add_word = [&](const std::string& word) {
        // Breaks before a word that would pass kUsageWidth, but not right after the lead, which
        // would leave a line without options. For "embed" the line has 83 characters after --x86
        // PACKX86.bin; "-o RELEASED.exe" would make it 99, so it starts the next line. An option
        // and its value are one word here and stay together.
        if (line.size() + 1 + word.size() > kUsageWidth && line.size() > lead.size()) {
            text << line << "\n";
            line = std::string(lead.size(), ' ');
        }
        line += " " + word;
    };
    for (const OptionText& option : options) add_word(synopsis_word(option));
    if (*arguments != '\0') add_word(arguments);
    text << line << "\n\n" << description << "\n";
    if (!options.empty()) text << "Options:\n";
    for (const OptionText& option : options) put_option_line(option, text);
    if (*notes != '\0') text << "\n" << notes;
    return text.str();
}

std::vector<std::string> options_named(const std::vector<ParsedItem>& items) {
    std::vector<std::string> names;
    for (const ParsedItem& item : items)
        if (item.option != nullptr) names.push_back(item.option->name);
    return names;
}

void require_options(const std::vector<OptionText>& options, const std::vector<ParsedItem>& items) {
    std::vector<std::string> missing;
    for (const OptionText& option : options) {
        if (option.given == Given::Optional || option.given == Given::OptionalRepeated) continue;
        auto given_as = [&](const char* name) {
            return std::any_of(items.begin(), items.end(), [&](const ParsedItem& item) {
                return item.option != nullptr && std::string(item.option->name) == name;
            });
        };
        if (given_as(option.name) || (option.unlessGiven != nullptr && given_as(option.unlessGiven))) continue;
        std::string name = option.shortName != nullptr ? option.shortName : option.name;
        if (option.valueName != nullptr) name += std::string(" ") + option.valueName;
        if (option.unlessGiven != nullptr) name += std::string(" (or ") + option.unlessGiven + ")";
        missing.push_back(name);
    }
    if (missing.empty()) return;
    std::string list;
    for (size_t i = 0; i < missing.size(); ++i)
        list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    throw UsageError("missing " + list);
}

// Catches ToolError alone. A UsageError passes through to dispatch, which adds the usage text and
// another exit code.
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
    if (args[0] == "help") return help(commands, args, out, err);
    const Command* command = find_command(commands, args[0]);
    if (command == nullptr) {
        report_error(err, "", unknown_command(commands, args[0]));
        print_tool_usage(commands, err);
        return kExitUsage;
    }
    CommandArgs rest(args.begin() + 1, args.end());
    if (wanted == "--help") {
        out << command->usage() << kExitCodes;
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
        err << command->usage();
        return kExitUsage;
    } catch (const std::exception& error) {
        report_error(err, "", std::string(command->name) + ": " + error.what());
        return kExitFailure;
    }
}

std::vector<ParsedItem> parse_args(const CommandArgs& args, const std::vector<OptionText>& options) {
    std::vector<ParsedItem> items;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            items.push_back({nullptr, arg});
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        std::string name = arg.substr(0, equals);
        const OptionText* option = find_option(options, name);
        if (option == nullptr) throw UsageError(unknown_option(options, name));
        bool takesValue = option->valueName != nullptr;
        ParsedItem item{option, ""};
        if (equals != std::string::npos) {
            if (!takesValue) throw UsageError("option " + name + " takes no value");
            item.value = arg.substr(equals + 1);
        } else if (takesValue) {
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
    // stol by itself accepts leading blanks, a sign and trailing text. The digit test refuses "
    // 8", "+8" and "-1", and the length test refuses "8x", where only one character was used. The
    // test for empty text must come before text[0] is looked at.
    if (used != text.size() || text.empty() || !isdigit(static_cast<unsigned char>(text[0])))
        throw UsageError(option + " needs a number, not '" + text + "'");
    // Compared as long, before the cast, so a value beyond int is refused rather than cut. With
    // limits 1 and 32, "40" is out of range.
    if (value < lowest || value > highest) {
        throw UsageError(option + " " + text + " is out of range: it takes " + std::to_string(lowest) + " to " +
                         std::to_string(highest));
    }
    return static_cast<int>(value);
}
