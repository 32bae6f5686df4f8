#include "commands/release_command.h"

#include "common/utf_text.h"
#include "ship/ship_release.h"

namespace {

const CommandLine<ReleaseRequest> kReleaseLine = {
    "release",
    "",
    "Ships a tool: packs the x64 files and the x86 files (each --x64/--x86 names a file, or a\n"
    "folder whose files are all taken; repeat them as needed), embeds both packs into the linked\n"
    "launcher, signs the result (the installed signing script, with the SIGN_* settings of the\n"
    "environment; see docs/signing.md) and inspects it. Prints the released file and its verdict;\n"
    "the full inspect listing goes to RELEASED.exe.inspect.txt. The checks of 'pack' and 'embed'\n"
    "all apply: NAME must be an AMD64 program among the x64 files and an i386 one among the x86\n"
    "files.\n",
    {
        {{"--main", nullptr, "NAME", "the tool's main executable (the same name on both sides)", Given::Required},
         [](ReleaseRequest& r, const std::string& v) { r.mainName = v; }},
        {{"--x64", nullptr, "PATH", "a file or a folder of the 64-bit build of the tool", Given::Repeated},
         [](ReleaseRequest& r, const std::string& v) { r.x64.push_back(v); }},
        {{"--x86", nullptr, "PATH", "a file or a folder of the 32-bit build of the tool", Given::Repeated},
         [](ReleaseRequest& r, const std::string& v) { r.x86.push_back(v); }},
        {{"--output", "-o", "FILE", "the released file to write", Given::Required},
         [](ReleaseRequest& r, const std::string& v) { r.output = v; }},
        {{"--unsigned", nullptr, nullptr, "stop before signing: FILE is the unsigned release"},
         [](ReleaseRequest& r, const std::string&) { r.unsignedOnly = true; }},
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
    },
    "",
    [](ReleaseRequest&, const std::string& v) {
        throw UsageError("unexpected argument '" + v + "' (give files with --x64 or --x86)");
    },
};

}  // namespace

std::string release_usage() { return usage_text(kReleaseLine); }

int release_command(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    ReleaseRequest r = parse_request(kReleaseLine, args, ReleaseRequest());
    ReleaseOutcome outcome = ship_release(r, err);
    for (const Problem& p : outcome.report.problems) report_error(err, p.file, p.message);
    out << "released " << terminal_text(r.output) << ": " << (outcome.report.passed() ? "passed" : "FAILED")
        << " inspection" << (r.unsignedOnly ? " (unsigned)" : "") << "; listing in " << terminal_text(outcome.listing)
        << "\n";
    return outcome.report.passed() ? kExitOk : kExitFailure;
}
