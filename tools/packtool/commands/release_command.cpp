#include "commands/release_command.h"

#include <algorithm>

#include "commands/release_file.h"
#include "common/utf_text.h"
#include "ship/ship_release.h"

namespace {

const char* const kConfigOption = "--config";

const CommandLine<ReleaseRequest> kReleaseLine = {
    "release",
    "",
    "Ships a tool: packs the x64 files and the x86 files (each --x64/--x86 names one file, or a\n"
    "folder whose files are all taken; give the option again for each further path), embeds both\n"
    "packs into the linked launcher, signs the result (the installed signing script, with the\n"
    "SIGN_* settings of the environment; see docs/signing.md) and inspects it. Prints the\n"
    "released file and its verdict; the full inspect listing goes to RELEASED.exe.inspect.txt.\n"
    "The checks of 'pack' and 'embed' all apply: NAME must be an AMD64 program among the x64\n"
    "files and an i386 one among the x86 files. Only regular files are packed (a link is refused\n"
    "unless --follow-links is given), and no file the release writes may be an input, lie in an\n"
    "input folder or be a link.\n",
    {
        {{"--main", nullptr, "NAME", "the tool's main executable (the same name on both sides)", Given::Required},
         [](ReleaseRequest& r, const std::string& v) { r.mainName = v; }},
        {{"--x64", nullptr, "PATH", "a file or a folder of the 64-bit build of the tool; repeat for more",
          Given::Repeated},
         [](ReleaseRequest& r, const std::string& v) { r.x64.push_back(v); }},
        {{"--x86", nullptr, "PATH", "a file or a folder of the 32-bit build of the tool; repeat for more",
          Given::Repeated},
         [](ReleaseRequest& r, const std::string& v) { r.x86.push_back(v); }},
        {{"--output", "-o", "FILE", "the released file to write", Given::Required},
         [](ReleaseRequest& r, const std::string& v) { r.output = v; }},
        {{"--unsigned", nullptr, nullptr, "stop before signing: FILE is the unsigned release"},
         [](ReleaseRequest& r, const std::string&) { r.unsignedOnly = true; }},
        {{"--keep-unsigned", nullptr, nullptr,
          "keep the unsigned release beside FILE (for T.exe: T-unsigned.exe);\n"
          "without it the unsigned image is removed once signing has ended"},
         [](ReleaseRequest& r, const std::string&) { r.keepUnsigned = true; }},
        {{"--follow-links", nullptr, nullptr,
          "pack what links among the files point to (by default a link is\n"
          "refused: its target would ship); the listing names each one"},
         [](ReleaseRequest& r, const std::string&) { r.followLinks = true; }},
        {{"--image", nullptr, "LINKED.exe", "another linked launcher (default: this build's or installation's)"},
         [](ReleaseRequest& r, const std::string& v) { r.image = v; }},
        {{"--sign-script", nullptr, "PATH", "another signing script (default: the installed one)"},
         [](ReleaseRequest& r, const std::string& v) { r.signScript = v; }},
        {{"--allow-test-signature", nullptr, nullptr,
          "pass a release signed with the throwaway test PKI\n"
          "(SIGN_TEST_PKI=1), for test builds; without it the final inspection\n"
          "fails it"},
         [](ReleaseRequest& r, const std::string&) { r.allowTestSignature = true; }},
        {{"--jobs", "-j", "N", "as for 'pack'"},
         [](ReleaseRequest& r, const std::string& v) {
             r.jobs = static_cast<unsigned>(parse_number("--jobs", v, 1, 1024));
         }},
        {{"--progress", nullptr, nullptr, "as for 'pack'"},
         [](ReleaseRequest& r, const std::string&) { r.progress = true; }},
        {{kConfigOption, nullptr, "FILE",
          "a release file (JSON; docs/release-file.md) with these options and\n"
          "the signing settings; an option given here replaces the file's, a\n"
          "SIGN_* setting of the environment the file's signing setting"},
         [](ReleaseRequest&, const std::string&) {}},  // read first, by release_request
        {{"--allow-missing", nullptr, "NAME",
          "a DLL that every user's machine has though it is neither in the\n"
          "tool's pack nor part of Windows (repeat for each)",
          Given::OptionalRepeated},
         [](ReleaseRequest& r, const std::string& v) { r.allowMissing.push_back(v); }},
    },
    "",
    [](ReleaseRequest&, const std::string& v) {
        throw UsageError(
            "unexpected argument '" + v +
            "': --x64 and --x86 take one PATH each; give the option again before each further path (--x64 " + v +
            " or --x86 " + v + ")");
    },
};

// One of the release file's options, as the parser's item, and its key for messages.
struct FileItem {
    ParsedItem item;
    std::string key;
};

// The release file's options but for those that the command line gives: a command-line option
// replaces all of the file's values for it (--x64 the file's x64 list).
std::vector<FileItem> file_items(const ReleaseFile& file, const std::vector<OptionText>& texts,
                                 const std::vector<ParsedItem>& given) {
    std::vector<FileItem> items;
    for (const FileOption& option : file.options) {
        auto text =
            std::find_if(texts.begin(), texts.end(), [&](const OptionText& t) { return option.option == t.name; });
        bool replaced =
            std::any_of(given.begin(), given.end(), [&](const ParsedItem& item) { return item.option == &*text; });
        if (!replaced) items.push_back({{&*text, option.value}, option.key});
    }
    return items;
}

void apply(const std::vector<OptionText>& texts, const ParsedItem& item, ReleaseRequest& request) {
    if (item.option == nullptr) return kReleaseLine.argument(request, item.value);
    kReleaseLine.options[static_cast<size_t>(item.option - texts.data())].apply(request, item.value);
}

std::string config_file(const std::vector<ParsedItem>& given) {
    std::string file;
    for (const ParsedItem& item : given) {
        if (item.option == nullptr || item.option->name != std::string(kConfigOption)) continue;
        if (!file.empty()) throw UsageError(std::string(kConfigOption) + " may be given once");
        file = item.value;
    }
    return file;
}

}  // namespace

std::string release_usage() { return usage_text(kReleaseLine); }

ReleaseRequest release_request(const CommandArgs& args) {
    std::vector<OptionText> texts = option_texts(kReleaseLine);
    std::vector<ParsedItem> given = parse_args(args, texts);
    std::vector<ParsedItem> items;
    ReleaseRequest request;
    std::string configFile = config_file(given);
    if (!configFile.empty()) {
        ReleaseFile file = read_release_file(configFile);
        request.signSettings = file.signSettings;
        request.releaseFile = configFile;
        for (const FileItem& option : file_items(file, texts, given)) {
            try {
                apply(texts, option.item, request);
            } catch (const UsageError& e) {  // a value out of range: the file's fault
                throw ToolError(configFile, "key '" + option.key + "': " + e.what());
            }
            items.push_back(option.item);
        }
    }
    for (const ParsedItem& item : given) apply(texts, item, request);
    items.insert(items.end(), given.begin(), given.end());
    try {
        require_options(texts, items);
    } catch (const UsageError& e) {
        if (configFile.empty()) throw;
        throw UsageError(std::string(e.what()) + " (on the command line or in " + configFile + ")");
    }
    return request;
}

int release_command(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    ReleaseRequest r = release_request(args);
    if (r.unsignedOnly && r.keepUnsigned)
        throw UsageError("--keep-unsigned keeps the unsigned image of a signed release; with --unsigned, FILE is it");
    ReleaseOutcome outcome = ship_release(r, err);
    for (const PackSource& link : outcome.followedLinks)
        out << "followed the link " << terminal_text(link.path) << " -> " << terminal_text(link.linkTarget) << "\n";
    for (const Problem& p : outcome.report.problems) report_error(err, p.file, p.message);
    for (const Problem& w : outcome.report.warnings) report_warning(err, w.file, w.message);
    if (!outcome.report.passed()) {
        report_error(err, r.output, "FAILED inspection (the problems are above): nothing was released");
        return kExitFailure;
    }
    out << "released " << terminal_text(r.output) << ": passed inspection" << (r.unsignedOnly ? " (unsigned)" : "")
        << "; listing in " << terminal_text(outcome.listing) << "\n";
    return kExitOk;
}
