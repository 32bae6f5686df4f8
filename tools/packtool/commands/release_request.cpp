#include "commands/release_request.h"

#include <algorithm>

#include "commands/shared_options.h"

namespace {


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
        {kMainOption, fills<&ReleaseRequest::mainName>(), kNamedKey},
        {{"--x64", nullptr, "PATH",
          "a file or a folder of the 64-bit build of the tool; repeat for more\n"
          "(none with --x86-only)",
          Given::Repeated, kX86OnlyOption.name},
         fills_path<&ReleaseRequest::x64>(),
         kNamedKey},
        {{"--x86", nullptr, "PATH", "a file or a folder of the 32-bit build of the tool; repeat for more",
          Given::Repeated},
         fills_path<&ReleaseRequest::x86>(),
         kNamedKey},
        {kOutputOption, fills_path<&ReleaseRequest::output>(), kNamedKey},
        {kX86OnlyOption, fills<&ReleaseRequest::x86Only>(), kNamedKey},
        {{"--unsigned", nullptr, nullptr, "stop before signing: FILE is the unsigned release"},
         fills<&ReleaseRequest::unsignedOnly>(),
         kNamedKey},
        {kImageOption, fills_path<&ReleaseRequest::image>(), kNamedKey},
        {{"--icon", nullptr, "FILE.ico",
          "the released file's icon, in place of the build's (LAUNCHER_ICON_SOURCE);\n"
          "a release file's \"version\" block sets its version resource"},
         fills_path<&ReleaseRequest::icon>(),
         kNamedKey},
        {kSignScriptOption, fills_path<&ReleaseRequest::signScript>(), kNamedKey},
        {kJobsOption, fills_number<parse_jobs, &ReleaseRequest::jobs>(), kNamedKey},
        {kProgressOption, fills<&ReleaseRequest::progress>(), kNamedKey},
        {{"--keep-unsigned", nullptr, nullptr,
          "keep the unsigned release beside FILE (for T.exe: T-unsigned.exe);\n"
          "without it the unsigned image is removed once signing has ended"},
         fills<&ReleaseRequest::keepUnsigned>(),
         kNamedKey},
        {kFollowLinksOption, fills<&ReleaseRequest::followLinks>(), kNamedKey},
        {kAllowMissingOption, fills<&ReleaseRequest::allowMissing>(), kNamedKey},
        {kAllowTestSignatureOption, fills<&ReleaseRequest::allowTestSignature>(), kNamedKey},
        {{"--allow-demo-branding", nullptr, nullptr,
          "release with the demo's branding: a build that keeps every branding\n"
          "setting at its default is refused without it (the demo's own release)"},
         fills<&ReleaseRequest::allowDemoBranding>(),
         "demo"},
        {{kConfigOptionName, nullptr, "FILE",
          "a release file (JSON; docs/release-file.md) with these options and\n"
          "the signing settings; an option given here replaces the file's, a\n"
          "SIGN_* setting of the environment the file's signing setting"},
         [](ReleaseRequest&, const std::string&) {}},  // read first, by release_request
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

// The release file's options but for those named in replaced: an option on the command line
// replaces all of the file's values for it (--x64 the file's whole x64 list).
std::vector<FileItem> file_items(const ReleaseFile& file, const std::vector<OptionText>& texts,
                                 const std::vector<std::string>& replaced) {
    std::vector<FileItem> items;
    for (const FileOption& option : file.options) {
        if (std::find(replaced.begin(), replaced.end(), option.option) != replaced.end()) continue;
        auto text =
            std::find_if(texts.begin(), texts.end(), [&](const OptionText& t) { return option.option == t.name; });
        items.push_back({{&*text, option.value}, option.key});
    }
    return items;
}

void apply(const std::vector<OptionText>& texts, const ParsedItem& item, ReleaseRequest& request) {
    if (item.option == nullptr) return kReleaseLine.argument(request, item.value);
    kReleaseLine.options[static_cast<size_t>(item.option - texts.data())].fills.apply(request, item.value);
}

std::string config_file(const std::vector<ParsedItem>& given) {
    std::string file;
    for (const ParsedItem& item : given) {
        if (item.option == nullptr || item.option->name != std::string(kConfigOptionName)) continue;
        if (!file.empty()) throw UsageError(std::string(kConfigOptionName) + " may be given once");
        file = item.value;
    }
    return file;
}

// The file's options but for those replaced, applied to request; returns them as parsed items.
std::vector<ParsedItem> apply_file(const std::string& configFile, const std::vector<OptionText>& texts,
                                   const std::vector<std::string>& replaced, ReleaseRequest& request) {
    ReleaseFile file = read_release_file(configFile, release_option_keys());
    request.signSettings = file.signSettings;
    request.versionTexts = file.version;
    request.releaseFile = configFile;
    std::vector<ParsedItem> items;
    for (const FileItem& option : file_items(file, texts, replaced)) {
        try {
            apply(texts, option.item, request);
        } catch (const UsageError& e) {  // a value out of range: the file's fault
            throw ToolError(configFile, "key '" + option.key + "': " + e.what());
        }
        items.push_back(option.item);
    }
    return items;
}

// A row's key in the release file: its own, or its name without "--".
std::string file_key(const Option<ReleaseRequest>& option) {
    return *option.fileKey != '\0' ? option.fileKey : std::string(option.text.name).substr(2);
}

}  // namespace

const CommandLine<ReleaseRequest>& release_line() { return kReleaseLine; }

std::vector<OptionKey> release_option_keys() {
    std::vector<OptionKey> keys;
    for (const Option<ReleaseRequest>& option : kReleaseLine.options)
        if (option.fileKey != nullptr) keys.push_back({file_key(option), option.text.name, option.fills.value});
    return keys;
}

std::vector<std::string> release_file_keys() { return release_file_keys(release_option_keys()); }

ReleaseRequest release_file_request(const std::string& configFile, const std::vector<std::string>& replaced) {
    ReleaseRequest request;
    apply_file(configFile, option_texts(kReleaseLine), replaced, request);
    return request;
}

ReleaseRequest release_request(const CommandArgs& args) {
    std::vector<OptionText> texts = option_texts(kReleaseLine);
    std::vector<ParsedItem> given = parse_args(args, texts);
    std::vector<ParsedItem> items;
    ReleaseRequest request;
    request.names = {"--x64", "--x86", kImageOption.name, kSignScriptOption.name, "give another -o"};
    std::string configFile = config_file(given);
    if (!configFile.empty()) items = apply_file(configFile, texts, options_named(given), request);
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

