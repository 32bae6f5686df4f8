#include "commands/inspect_command.h"

#include "inspect/inspect_file.h"

namespace {

struct InspectArgs {
    InspectOptions options;
    std::vector<std::string> files;
};

const CommandLine<InspectArgs> kInspectLine = {
    "inspect",
    "FILE",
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
    "its icon's images, and each signature's description and URL. The signatures must be a SHA-1\n"
    "one with a time stamp and nested in it a SHA-256 one with an RFC 3161 time stamp, each chain\n"
    "verified. A signature fails the file when the file changed after signing, when its chain or\n"
    "time stamp doesn't verify, when osslsigncode is not on PATH to check it, and when the\n"
    "throwaway test PKI made it (unless --allow-test-signature).\n",
    {
        {{"--unsigned", nullptr, nullptr, "check an image before signing (it must have no certificate table)"},
         [](InspectArgs& a, const std::string&) { a.options.expectSigned = false; }},
        {{"--json", nullptr, nullptr, "print one JSON object instead of the listing (docs/inspect-json.md)"},
         [](InspectArgs& a, const std::string&) { a.options.json = true; }},
        {{"--ca", nullptr, "FILE",
          "verify the signatures' chains against FILE (a private or test root);\n"
          "without it against this machine's roots; a chain that doesn't verify\n"
          "fails the file"},
         [](InspectArgs& a, const std::string& v) { a.options.caFile = v; }},
        {{"--allow-missing", nullptr, "NAME", "a DLL the packs may lack, as for 'release' (repeat for each)",
          Given::OptionalRepeated},
         [](InspectArgs& a, const std::string& v) { a.options.allowMissing.push_back(v); }},
        {{"--allow-test-signature", nullptr, nullptr,
          "pass a signature of the throwaway test PKI (SIGN_TEST_PKI=1),\n"
          "for test builds; without it such a signature fails the file"},
         [](InspectArgs& a, const std::string&) { a.options.allowTestSignature = true; }},
    },
    "",
    [](InspectArgs& a, const std::string& file) { a.files.push_back(file); },
};

}  // namespace

std::string inspect_usage() { return usage_text(kInspectLine); }

int inspect_command(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    InspectArgs a = parse_request(kInspectLine, args, InspectArgs());
    if (a.files.size() != 1) throw UsageError("inspect takes exactly one FILE");
    InspectReport report = inspect_file(a.files[0], a.options);
    if (a.options.json)
        print_report_json(report, out);
    else
        print_report_text(report, out);
    for (const Problem& p : report.problems) report_error(err, p.file, p.message);
    for (const Problem& w : report.warnings) report_warning(err, w.file, w.message);
    return report.passed() ? kExitOk : kExitFailure;
}
