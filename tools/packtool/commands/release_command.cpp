#include "commands/release_command.h"

#include <unistd.h>

#include "commands/problem_report.h"
#include "commands/release_request.h"
#include "commands/shared_options.h"
#include "common/utf_text.h"
#include "ship/ship_release.h"

namespace {

// What release offers for a refusal, in its own options (no --unchecked: a release ships).
const std::vector<HintText> kReleaseHints = {
    {Remedy::AddFile, "add {name} to the {side} files (--{side} PATH)"},
    kAllowMissingHint,
    kNameMainHint,
    kFollowLinksHint,
    kAllowTestSignatureHint,
    {Remedy::WriteUnsigned, "--unsigned writes the unsigned release, for signing by hand"},
    {Remedy::NameRoots, "set SIGN_CA_FILE (sign.ca-file in a release file) to the roots it reaches"},
    {Remedy::AllowDemoBranding, "to release the demo tool itself, give --allow-demo-branding (\"demo\": true in its release file)"},
};

int release(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    ReleaseRequest r = release_request(args);
    r.progress = r.progress || isatty(STDERR_FILENO) != 0;
    if (r.x86Only && !r.x64.empty())
        throw UsageError("--x86-only puts the x86 files in both packs: give no --x64 with it (x64 in a release file)");
    if (r.unsignedOnly && r.keepUnsigned)
        throw UsageError("--keep-unsigned keeps the unsigned image of a signed release; with --unsigned, FILE is it");
    ReleaseOutcome outcome = ship_release(r, err);
    for (const PackSource& link : outcome.followedLinks)
        out << "followed the link " << terminal_text(link.path) << " -> " << terminal_text(link.linkTarget) << "\n";
    word_hints(outcome.report, kReleaseHints);
    report_problems(outcome.report, err);
    if (!outcome.report.passed()) {
        report_error(err, r.output, "FAILED inspection (the problems are above): nothing was released");
        return kExitFailure;
    }
    out << "released " << terminal_text(r.output) << ": passed inspection" << (r.unsignedOnly ? " (unsigned)" : "")
        << "; listing in " << terminal_text(outcome.listing) << "\n";
    return kExitOk;
}

}  // namespace

std::string release_usage() { return usage_text(release_line()); }

const std::vector<HintText>& release_hints() { return kReleaseHints; }

int release_command(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    return run_offering(kReleaseHints, [&] { return release(args, out, err); });
}
