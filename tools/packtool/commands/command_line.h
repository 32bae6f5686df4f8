// The tool's command line: its commands, each a row of main.cpp's table, and their options,
// each a row of its command's table, from which both the parsing and the --help text come.
#pragma once

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "common/tool_error.h"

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
    const char* summary;     // one line, for the tool's --help
    std::string (*usage)();  // the command's --help text
    CommandFunction run;
};

// Thrown by a command whose arguments are wrong; the dispatch prints the message and the
// command's usage on err and exits with kExitUsage.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The one form of every message: "launcher-pack: FILE: message\n" (no "FILE: " without a file).
void report_error(std::ostream& err, const std::string& file, const std::string& message);
// "launcher-pack: warning: FILE: message": something that may fail later but refuses nothing.
// Escaped as errors are.
void report_warning(std::ostream& err, const std::string& file, const std::string& message);

// How a command offers one remedy that a lower layer names (common/tool_error.h), in its own
// options: "{name}" and "{side}" stand for the hint's. A command offers no remedy that has no row
// in its table, so a hint names only an option of the command that prints it.
struct HintText {
    Remedy remedy;
    const char* text;  // "give --allow-missing {name} if every user's machine has it"
};

// message, then each hint that table offers ("; " before each; the same one once).
std::string with_hints(const std::string& message, const std::vector<Hint>& hints, const std::vector<HintText>& table);

// Runs body; a ToolError leaves it with its hints said in table's words.
int run_offering(const std::vector<HintText>& table, const std::function<int()>& body);

// Runs the command that args[0] names with the rest of args. "--help"/"-h" and "--version"
// alone or anywhere before "--" print on out and exit 0, as do "help" and "help COMMAND".
int dispatch(const std::vector<Command>& commands, const CommandArgs& args, std::ostream& out, std::ostream& err);

// Runs body, reporting a ToolError on err as exit 1: the one place that turns a refusal into
// its message (the dispatch goes through it; tests may call it directly).
int run_reporting(std::ostream& err, const std::function<int()>& body);

// One option as the parser and the --help text see it. "--name VALUE", "--name=VALUE" and,
// with a short form, "-o VALUE" give a value; "--" ends the options; "-" alone is an argument.
enum class Given {
    Optional,          // shown as "[--jobs N]"
    Required,          // shown as "--main NAME"; missing, it is a usage error
    Repeated,          // required, and may be given again: "--x64 PATH [--x64 PATH]..."
    OptionalRepeated,  // neither, and may be given again: "[--allow-missing NAME]..."
};

struct OptionText {
    const char* name;       // "--main"
    const char* shortName;  // "-o", or nullptr
    const char* valueName;  // "NAME" as in "--main NAME"; nullptr for an option without a value
    const char* help;       // its text in --help; a "\n" in it starts a continuation line
    Given given = Given::Optional;
    // A required option that this other one ("--x86-only") makes unneeded; nullptr: none.
    const char* unlessGiven = nullptr;
};

// What a key of a file that stands for an option holds (commands/release_file.h).
enum class FileValue {
    Text,    // a string, as it stands
    Path,    // a string; relative: from the file's folder
    Number,  // a whole number
    Flag,    // true or false: the option when true
    Texts,   // a list of strings: the option once for each
    Paths,   // a list of strings, each a Path
};

// What an option's value does to its request. A row that binds the member it fills
// (fills<&Request::member>()) says by that alone how its value is taken and what a file's key for
// it holds; a row that does more gives its own function.
template <typename Request>
struct Fills {
    using Apply = void (*)(Request& request, const std::string& value);
    template <typename Function>
    Fills(Function own) : apply(own) {}  // a row's own function, written in place
    Fills(Apply bound, FileValue holds) : apply(bound), value(holds), bindsMember(true) {}

    Apply apply;
    FileValue value = FileValue::Text;  // what a file's key for the option holds
    bool bindsMember = false;           // the value fills one member, so value says what a file gives
};

template <typename Member>
struct MemberOf;
template <typename Owner, typename Type>
struct MemberOf<Type Owner::*> {
    using Request = Owner;
    using Value = Type;
};

// A member of a request, or a member of one of its members (&VerifyArgs::request,
// &VerifyRequest::x64): its Value, and reach, which finds it in a request.
template <auto... path>
struct MemberPath;
template <auto last>
struct MemberPath<last> {
    using Request = typename MemberOf<decltype(last)>::Request;
    using Value = typename MemberOf<decltype(last)>::Value;
    static Value& reach(Request& request) { return request.*last; }
};
template <auto first, auto next, auto... rest>
struct MemberPath<first, next, rest...> {
    using Request = typename MemberOf<decltype(first)>::Request;
    using Value = typename MemberPath<next, rest...>::Value;
    static Value& reach(Request& request) { return MemberPath<next, rest...>::reach(request.*first); }
};

// The option fills the member at path: a bool is set by the option alone (a Flag), a string
// takes its value (Text, or Path when isPath), a list of strings takes each value in turn (Texts,
// or Paths).
template <auto... path>
Fills<typename MemberPath<path...>::Request> fills(bool isPath = false) {
    using Member = MemberPath<path...>;
    using Request = typename Member::Request;
    using Value = typename Member::Value;
    if constexpr (std::is_same_v<Value, bool>) {
        return {[](Request& r, const std::string&) { Member::reach(r) = true; }, FileValue::Flag};
    } else if constexpr (std::is_same_v<Value, std::string>) {
        return {[](Request& r, const std::string& v) { Member::reach(r) = v; },
                isPath ? FileValue::Path : FileValue::Text};
    } else {
        static_assert(std::is_same_v<Value, std::vector<std::string>>, "a number is filled by fills_number");
        return {[](Request& r, const std::string& v) { Member::reach(r).push_back(v); },
                isPath ? FileValue::Paths : FileValue::Texts};
    }
}

// The same for a member that holds a path, or paths: relative in a file, from the file's folder.
template <auto... path>
auto fills_path() {
    return fills<path...>(true);
}

// A number, which parse reads from the value (and refuses with a UsageError).
template <auto parse, auto... path>
Fills<typename MemberPath<path...>::Request> fills_number() {
    using Member = MemberPath<path...>;
    return {[](typename Member::Request& r, const std::string& v) { Member::reach(r) = parse(v); },
            FileValue::Number};
}

// The option names a file once, into the text member at path; given again, it is refused. A
// row of its own (no file key): a file names no other file for it.
inline constexpr char kConfigOptionName[] = "--config";
template <const char* option, auto... path>
Fills<typename MemberPath<path...>::Request> fills_once() {
    using Member = MemberPath<path...>;
    static_assert(std::is_same_v<typename Member::Value, std::string>, "a text given once");
    return [](typename Member::Request& r, const std::string& v) {
        if (!Member::reach(r).empty()) throw UsageError(std::string(option) + " may be given once");
        Member::reach(r) = v;
    };
}

// An option's key in a file that stands for the command line: kNamedKey, its name without "--"
// ("x64" for --x64); another text, that key; nullptr, the file has none for it.
inline const char* const kNamedKey = "";

// One option of a command that fills a Request: its text, what its value does and its key in
// the command's file, if it has one.
template <typename Request>
struct Option {
    OptionText text;
    Fills<Request> fills;
    const char* fileKey = nullptr;
};

// A command's whole command line: what --help shows and how the arguments fill a Request.
template <typename Request>
struct CommandLine {
    const char* name;         // "pack"
    const char* arguments;    // what follows the options in the usage line ("FILE..."), or ""
    const char* description;  // the paragraphs before the options
    std::vector<Option<Request>> options;
    const char* notes;  // the paragraphs after the options, or ""
    // What an argument (not an option) does; nullptr: the command takes none.
    void (*argument)(Request& request, const std::string& value);
};

// The --help text of a command.
std::string usage_text(const char* name, const char* arguments, const char* description,
                       const std::vector<OptionText>& options, const char* notes);

// One option or one argument, in command-line order.
struct ParsedItem {
    const OptionText* option;  // nullptr for an argument
    std::string value;         // the option's value or the argument
};

// Throws UsageError for an unknown option (naming the nearest one when one is close) or a value
// that is missing or not wanted.
std::vector<ParsedItem> parse_args(const CommandArgs& args, const std::vector<OptionText>& options);

// The long name of each option among items, in their order ("--x64" for each --x64 given).
std::vector<std::string> options_named(const std::vector<ParsedItem>& items);

// Throws UsageError naming each required option that is not among items ("missing -o OUT").
void require_options(const std::vector<OptionText>& options, const std::vector<ParsedItem>& items);

template <typename Request>
std::vector<OptionText> option_texts(const CommandLine<Request>& line) {
    std::vector<OptionText> texts;
    for (const Option<Request>& option : line.options) texts.push_back(option.text);
    return texts;
}

template <typename Request>
std::string usage_text(const CommandLine<Request>& line) {
    return usage_text(line.name, line.arguments, line.description, option_texts(line), line.notes);
}

// The request that args make, starting from request. Throws UsageError.
template <typename Request>
Request parse_request(const CommandLine<Request>& line, const CommandArgs& args, Request request) {
    std::vector<OptionText> texts = option_texts(line);
    std::vector<ParsedItem> items = parse_args(args, texts);
    for (const ParsedItem& item : items) {
        if (item.option == nullptr) {
            if (line.argument == nullptr) throw UsageError("unexpected argument '" + item.value + "'");
            line.argument(request, item.value);
        } else {
            line.options[static_cast<size_t>(item.option - texts.data())].fills.apply(request, item.value);
        }
    }
    require_options(texts, items);
    return request;
}

// The long name of each option that args give, in their order. Throws UsageError.
template <typename Request>
std::vector<std::string> options_given(const CommandLine<Request>& line, const CommandArgs& args) {
    return options_named(parse_args(args, option_texts(line)));
}

// The number in text (decimal, within [lowest, highest]), or UsageError naming option.
int parse_number(const std::string& option, const std::string& text, int lowest, int highest);
