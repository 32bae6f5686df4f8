#include "commands/check_signing_command.h"

#include "commands/release_request.h"
#include "commands/shared_options.h"
#include "ship/signing.h"

namespace {

struct CheckSigningArgs {
    std::string config;      // a release file, for its signing settings
    std::string image;       // the trial sample; "": this build's linked launcher
    std::string signScript;  // "": the settings'
};

const CommandLine<CheckSigningArgs> kCheckSigningLine = {
    "check-signing",
    "",
    "Checks that a release would sign with the SIGN_* settings of the environment (and beneath\n"
    "them those of --config FILE, as for 'release'), writing no release: the key signs a trial\n"
    "copy of the linked launcher (a key on a token is logged in to), the signer's certificate\n"
    "is valid, for code signing, belongs to the key and chains to the roots, and each time-stamp\n"
    "server answers a real request, saying in which protocols it answered. Each problem is one\n"
    "line on standard error with what to change; a certificate that expires within 30 days is\n"
    "a warning. Exit code 0 only when a release would sign.\n",
    {
        {{kConfigOptionName, nullptr, "FILE",
          "a release file (docs/release-file.md): its signing settings, beneath\n"
          "the environment's as for 'release' (its other keys are not used)"},
         fills_once<kConfigOptionName, &CheckSigningArgs::config>()},
        {{"--image", nullptr, "LINKED.exe", "the file signed as a trial (default: this build's or installation's)"},
         fills_path<&CheckSigningArgs::image>()},
        {kSignScriptOption, fills_path<&CheckSigningArgs::signScript>()},
    },
    "",
    nullptr,
};

const std::vector<HintText> kCheckSigningHints = {
    {Remedy::NameImage, "give --image LINKED.exe"},
};

}  // namespace

std::string check_signing_usage() { return usage_text(kCheckSigningLine); }

int check_signing_command(const CommandArgs& args, std::ostream&, std::ostream&) {
    CheckSigningArgs a = parse_request(kCheckSigningLine, args, CheckSigningArgs());
    FileSignSettings settings;
    if (!a.config.empty()) {
        ReleaseRequest release = release_file_request(a.config);
        settings.settings = release.signSettings;
        settings.file = release.releaseFile;
    }
    return run_offering(kCheckSigningHints,
                        [&] { return check_signing(a.signScript, a.image, settings) == 0 ? kExitOk : kExitFailure; });
}
