#include "commands/inspect_command.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "commands/problem_report.h"
#include "commands/release_request.h"
#include "commands/shared_options.h"
#include "common/utf_text.h"
#include "ship/launcher_proof.h"
#include "ship/ship_release.h"

namespace {

const char* const kJsonOption = "--json";

struct InspectArgs {
    InspectOptions options;
    std::vector<std::string> files;
    std::string config;              // --config: the release file whose promises are checked
    std::string releaseOutput;  // that file's output, inspected when no FILE is given
};

const CommandLine<InspectArgs> kInspectLine = {
    "inspect",
    "[FILE]",
    "Checks FILE as the launcher would read it and shows what it checked. FILE is a pack, or a\n"
    "released launcher image (a Windows executable, recognised by its leading \"MZ\").\n"
    "\n"
    "For a pack: every entry (index, offset, compressed and inflated size, name, processor,\n"
    "SHA-256); it passes when the pack is well formed, every entry inflates to at most 16777216\n"
    "bytes, the main executable is among the entries and the payload checks of 'pack' hold;\n"
    "then each image entry's imports and where each resolves (in the pack, Windows, allowed\n"
    "missing, MISSING).\n"
    "For an image, also every fact it declares to Windows (against this build's settings), its\n"
    "resources, both packs (each for its processor), its certificate table and signatures, and\n"
    "its branding against this build's: the support address and staging folder name it carries,\n"
    "its icon's images, and each signature's description and URL. An x86-only release (both\n"
    "packs the one x86 pack: release --x86-only) is shown as such and its packs checked as x86.\n"
    "The signatures must be a SHA-1 one with a time stamp and nested in it a SHA-256 one with an\n"
    "RFC 3161 time stamp, each chain verified for code signing (time stamps for time stamping),\n"
    "read by this tool itself. A signature fails the file when the file changed after signing,\n"
    "when its chain or time stamp doesn't verify, when the certificate table holds anything\n"
    "besides its one WIN_CERTIFICATE and signatures, and when the throwaway test PKI made it\n"
    "(unless --allow-test-signature). And it must be this build's launcher plus its packs: its\n"
    "own packs embedded into this build's linked launcher must give its bytes, signature apart\n"
    "(\"launcher: this build's, sha256 ...\"), else what differs is named.\n"
    "\n"
    "With --config, FILE is checked for what that release file asked of the release, as\n"
    "'release --config' checks its own output: its signing description and URL, its DLLs\n"
    "allowed missing, the test PKI if it allowed it, the roots its signing settings name (the\n"
    "test PKI's, sign.ca-file, sign.tsa-ca-file), no signature if it asked for an unsigned\n"
    "release, its version resource and icon over the build's, and one pack in both slots if it\n"
    "asked for an x86-only release. FILE may then be left out for the file's own output. An\n"
    "option given here replaces the file's.\n",
    {
        {{"--unsigned", nullptr, nullptr, "check an image before signing (it must have no certificate table)"},
         [](InspectArgs& a, const std::string&) { a.options.expectSigned = false; }},
        {{kJsonOption, nullptr, nullptr, "print one JSON object instead of the listing (docs/inspect-json.md)"},
         fills<&InspectArgs::options, &InspectOptions::json>()},
        {{"--ca", nullptr, "FILE",
          "verify the signatures' chains against FILE (a private or test root);\n"
          "without it against this machine's roots; a chain that doesn't verify\n"
          "fails the file"},
         [](InspectArgs& a, const std::string& v) {
             a.options.caFile = v;
             a.options.tsaCaFile.clear();
         }},
        {kAllowMissingOption,
         fills<&InspectArgs::options, &InspectOptions::allowMissing>()},
        {kAllowTestSignatureOption, fills<&InspectArgs::options, &InspectOptions::allowTestSignature>()},
        {{kConfigOptionName, nullptr, "RELEASE.json",
          "check what this release file (docs/release-file.md) asked of the\n"
          "release; without it, this build's settings"},
         fills_once<kConfigOptionName, &InspectArgs::config>()},
    },
    "",
    [](InspectArgs& a, const std::string& file) { a.files.push_back(file); },
};

// What inspect offers for a problem, in its own options.
const std::vector<HintText> kInspectHints = {
    {Remedy::AddFile, "add {name} to the {side} pack"},
    kAllowMissingHint,
    kAllowTestSignatureHint,
    {Remedy::NameRoots, "give the roots it reaches with --ca FILE"},
};

// The arguments, over what the release file of --config asked for when one is given.
InspectArgs inspect_args(const CommandArgs& args) {
    InspectArgs parsed = parse_request(kInspectLine, args, InspectArgs());
    if (parsed.config.empty()) return parsed;
    ReleaseRequest release = release_file_request(parsed.config, options_given(kInspectLine, args));
    InspectArgs start;
    start.options = release_expectations(release);
    start.releaseOutput = release.output;
    return parse_request(kInspectLine, args, start);
}

// A roots file that can't be read would fail every signature in words that blame the
// signature: it is named here instead.
void check_roots_readable(const std::string& path) {
    if (path.empty() || std::ifstream(path)) return;
    throw ToolError(path, std::string("can't be read (") + std::strerror(errno) +
                              "), and the signatures' chains are verified against the roots in it: give --ca the "
                              "file of the roots the chains reach (PEM, DER or PKCS #7)");
}

int inspect(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    InspectArgs a = inspect_args(args);
    check_roots_readable(a.options.caFile);
    check_roots_readable(a.options.tsaCaFile);
    if (a.files.empty() && !a.releaseOutput.empty()) a.files.push_back(a.releaseOutput);
    if (a.files.size() != 1)
        throw UsageError(a.config.empty() ? "inspect takes exactly one FILE"
                                          : "inspect takes one FILE, or none for the release file's output");
    InspectReport report = inspect_release(a.files[0], a.options);
    word_hints(report, kInspectHints);
    if (a.options.json)
        print_report_json(report, out);
    else
        print_report_text(report, out);
    report_problems(report, err);
    return report.passed() ? kExitOk : kExitFailure;
}

bool asks_for_json(const CommandArgs& args) {
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        if (arg == kJsonOption) return true;
    }
    return false;
}

// The one object --json promises when there is no report: the file unread, or the command line wrong.
void print_failure_json(const std::string& file, const std::string& message, std::ostream& out) {
    InspectReport report;
    report.file = file;
    report.problems.push_back({file, message});
    print_report_json(report, out);
}

}  // namespace

std::string inspect_usage() { return usage_text(kInspectLine); }

const std::vector<HintText>& inspect_hints() { return kInspectHints; }

int inspect_command(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    bool json = asks_for_json(args);
    try {
        return run_offering(kInspectHints, [&] { return inspect(args, out, err); });
    } catch (const UsageError& e) {
        if (json) print_failure_json("", terminal_text(std::string("inspect: ") + e.what()), out);
        throw;
    } catch (const ToolError& e) {
        if (json) print_failure_json(e.file(), terminal_text(e.what()), out);
        throw;
    } catch (const std::exception& e) {
        if (json) print_failure_json("", terminal_text(std::string("inspect: ") + e.what()), out);
        throw;
    }
}
