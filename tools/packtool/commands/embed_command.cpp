#include "commands/embed_command.h"

#include "commands/shared_options.h"
#include "common/file_io.h"
#include "common/output_checks.h"
#include "common/utf_text.h"
#include "embed/embed_packs.h"
#include "release/release_settings.h"

namespace {

struct EmbedArgs {
    std::string image, x64, x86, output;
    bool unchecked = false;
    bool x86Only = false;
    std::vector<std::string> allowMissing;
};

const CommandLine<EmbedArgs> kEmbedLine = {
    "embed",
    "",
    "Adds the two packs to the linked 32-bit launcher image as RT_RCDATA resources \"PACKX64\"\n"
    "and \"PACKX86\" (neutral language), replacing any already there and keeping the other\n"
    "resources. The image must be unsigned: sign the output afterwards.\n"
    "\n"
    "Each pack is first checked as 'inspect' checks it (layout, every entry inflated) and for its\n"
    "slot: the --x64 pack's main executable must be an AMD64 program, the --x86 pack's an i386\n"
    "one, and neither may carry a library of the other processor; every DLL each pack's tool loads\n"
    "must be in that pack or part of Windows. The result is checked as 'inspect --unsigned'\n"
    "checks it (every fact and the branding, against this build's settings): embed writes nothing\n"
    "that inspect would refuse. The image must be this build's linked launcher (the file whose\n"
    "SHA-256 the build recorded); --unchecked takes any image, and what it makes then fails\n"
    "'inspect'. The same inputs give the same output, which may be none of them.\n",
    {
        {kImageOption, fills_path<&EmbedArgs::image>()},
        {{"--x64", nullptr, "PACKX64.bin", "the pack for 64-bit Windows (none with --x86-only)", Given::Required,
          kX86OnlyOption.name},
         fills_path<&EmbedArgs::x64>()},
        {{"--x86", nullptr, "PACKX86.bin", "the pack for 32-bit Windows (and ARM)", Given::Required},
         fills_path<&EmbedArgs::x86>()},
        {kOutputOption, fills_path<&EmbedArgs::output>()},
        {kAllowMissingOption, fills<&EmbedArgs::allowMissing>()},
        {kX86OnlyOption, fills<&EmbedArgs::x86Only>()},
        {kUncheckedOption, fills<&EmbedArgs::unchecked>()},
    },
    "",
    nullptr,
};

// What embed offers for a refusal, in its own options.
const std::vector<HintText> kEmbedHints = {
    {Remedy::AddFile, "add {name} to the {side} pack"},
    kAllowMissingHint,
    {Remedy::SkipChecks, "--unchecked embeds it anyway"},
};

}  // namespace

std::string embed_usage() { return usage_text(kEmbedLine); }

const std::vector<HintText>& embed_hints() { return kEmbedHints; }

namespace {

int embed(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    EmbedArgs a = parse_request(kEmbedLine, args, EmbedArgs());
    if (a.x86Only && !a.x64.empty())
        throw UsageError("--x86-only puts the --x86 pack in both slots: give no --x64 with it");
    EmbedRequest request;
    request.image = a.image.empty() ? release_settings().launcherImage : a.image;
    std::vector<InputPath> inputs = {{request.image, a.image.empty() ? "the linked launcher" : "--image"},
                                     {a.x86, "--x86"}};
    if (!a.x86Only) inputs.push_back({a.x64, "--x64"});
    check_outputs({{a.output, "the image", "give another -o"}}, inputs);
    if (!a.x86Only) request.x64 = {a.x64, read_file_or_refuse(a.x64, kMaxImageBytes)};
    request.x86 = {a.x86, read_file_or_refuse(a.x86, kMaxImageBytes)};
    request.x86Only = a.x86Only;
    request.packCheck = a.unchecked ? PackCheckBeforeEmbedding::Skipped : PackCheckBeforeEmbedding::Checked;
    request.imageCheck = a.unchecked ? LinkedImageCheck::Any : LinkedImageCheck::ThisBuilds;
    request.allowMissing = a.allowMissing;
    std::vector<EmbedWarning> warnings;
    Bytes released = embed_packs(std::move(request), &warnings);
    for (const EmbedWarning& w : warnings) report_warning(err, w.label, with_hints(w.message, w.hints, kEmbedHints));
    write_file_or_refuse(a.output, released);
    out << "wrote " << terminal_text(a.output) << ": " << count_of(released.size(), "byte", "bytes") << "\n";
    return kExitOk;
}

}  // namespace

int embed_command(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    return run_offering(kEmbedHints, [&] { return embed(args, out, err); });
}
