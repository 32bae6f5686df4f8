#include "commands/verify_command.h"

#include "commands/release_request.h"
#include "commands/shared_options.h"
#include "common/utf_text.h"
#include "ship/ship_release.h"
#include "ship/verify_release.h"

namespace {

struct VerifyArgs {
    VerifyRequest request;
    std::string config;          // --config: the release file the others come from
    bool releasedGiven = false;  // the argument, which replaces the file's output
};

const CommandLine<VerifyArgs> kVerifyLine = {
    "verify",
    "[RELEASED.exe]",
    "Proves that RELEASED.exe is this build's launcher with the packs of the files named: makes\n"
    "both packs again from them with the release's settings, embeds them into this build's\n"
    "linked launcher (with the released file's own version resource and icon where they are not\n"
    "the launcher's) and compares the result with RELEASED.exe, its signature apart (the\n"
    "certificate table, its directory entry and the header checksum). The files are named as for\n"
    "'release', or by the release file that made it (--config; RELEASED.exe may then be left\n"
    "out for its output); an option given here replaces the file's. When the bill of materials\n"
    "RELEASED.exe.cdx.json lies beside it, it must be the one the file gives.\n"
    "\n"
    "Exits 0 only when every byte matches; else names the first difference (which side, which\n"
    "entry and which file, or what of the launcher) and exits 1.\n",
    {
        {{kMainOption.name, nullptr, kMainOption.valueName, kMainOption.help},
         fills<&VerifyArgs::request, &VerifyRequest::mainName>()},
        {{"--x64", nullptr, "PATH", "a file or a folder of the 64-bit build of the tool; repeat for more",
          Given::OptionalRepeated},
         fills_path<&VerifyArgs::request, &VerifyRequest::x64>()},
        {{"--x86", nullptr, "PATH", "a file or a folder of the 32-bit build of the tool; repeat for more",
          Given::OptionalRepeated},
         fills_path<&VerifyArgs::request, &VerifyRequest::x86>()},
        {kX86OnlyOption, fills<&VerifyArgs::request, &VerifyRequest::x86Only>()},
        {{kConfigOptionName, nullptr, "RELEASE.json",
          "the release file (docs/release-file.md) that made the release: its\n"
          "main executable, files, links followed, DLLs allowed missing and output"},
         fills_once<kConfigOptionName, &VerifyArgs::config>()},
        {kFollowLinksOption, fills<&VerifyArgs::request, &VerifyRequest::followLinks>()},
        {kAllowMissingOption,
         fills<&VerifyArgs::request, &VerifyRequest::allowMissing>()},
        {kJobsOption, fills_number<parse_jobs, &VerifyArgs::request, &VerifyRequest::jobs>()},
    },
    "",
    [](VerifyArgs& a, const std::string& v) {
        if (a.releasedGiven) throw UsageError("verify takes one RELEASED.exe");
        a.releasedGiven = true;
        a.request.released = v;
    },
};

// What verify offers for a refusal of the files named, in its own options.
const std::vector<HintText> kVerifyHints = {
    kAllowMissingHint,
    kNameMainHint,
    kFollowLinksHint,
};

// The arguments over what the release file of --config gives, when one is given.
VerifyArgs verify_args(const CommandArgs& args) {
    VerifyArgs parsed = parse_request(kVerifyLine, args, VerifyArgs());
    if (!parsed.config.empty()) {
        ReleaseRequest release = release_file_request(parsed.config, options_given(kVerifyLine, args));
        VerifyArgs start;
        start.request.released = release.output;
        start.request.mainName = release.mainName;
        start.request.x64 = release.x64;
        start.request.x86 = release.x86;
        start.request.x86Only = release.x86Only;
        start.request.followLinks = release.followLinks;
        start.request.jobs = release.jobs;
        start.request.allowMissing = release.allowMissing;
        parsed = parse_request(kVerifyLine, args, start);
    }
    const VerifyRequest& r = parsed.request;
    std::string from = parsed.config.empty() ? "" : " (on the command line or in " + parsed.config + ")";
    if (r.mainName.empty()) throw UsageError("missing --main NAME" + from);
    if (r.x86.empty()) throw UsageError("missing --x86 PATH" + from);
    if (r.x64.empty() && !r.x86Only) throw UsageError("missing --x64 PATH (or --x86-only)" + from);
    if (!r.x64.empty() && r.x86Only)
        throw UsageError("--x86-only puts the --x86 files in both packs: give no --x64 with it" + from);
    if (r.released.empty()) throw UsageError("missing RELEASED.exe" + from);
    return parsed;
}

int verify(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    VerifyArgs a = verify_args(args);
    VerifyOutcome outcome = verify_release(a.request, err);
    if (!outcome.matches) {
        report_error(err, outcome.file,
                     outcome.difference + ": " + a.request.released + " is not what these files give");
        return kExitFailure;
    }
    out << "verified " << terminal_text(a.request.released) << ": this build's launcher (sha256 "
        << outcome.launcherSha256 << ") with the packs of the files given, every byte but the signature"
        << (outcome.bill.empty() ? "; no bill of materials beside it"
                                 : "; the bill of materials " + terminal_text(outcome.bill) + " matches")
        << "\n";
    return kExitOk;
}

}  // namespace

std::string verify_usage() { return usage_text(kVerifyLine); }

int verify_command(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    return run_offering(kVerifyHints, [&] { return verify(args, out, err); });
}
