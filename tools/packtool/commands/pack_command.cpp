#include "commands/pack_command.h"

#include <unistd.h>

#include "commands/shared_options.h"
#include "common/file_io.h"
#include "common/output_checks.h"
#include "common/utf_text.h"
#include "pack/pack_sources.h"

namespace {

// The request, the paths its files come from, and the name that --as gives the next PATH.
struct PackArgs {
    // Filled in two stages: the options write into it during parsing, but its sources are set only
    // when pack_command has resolved paths.
    PackRequest request;
    // In the order given, which is also the order of the pack's entries.
    std::vector<SourcePath> paths;
    std::optional<std::string> storedName;
    bool followLinks = false;
};

const CommandLine<PackArgs> kPackLine = {
    "pack",
    "PATH...",
    "Compresses files into one pack, each on its own, and writes the pack to FILE (replacing it\n"
    "only once the pack is complete). Each PATH is a file, stored under its base name\n"
    "(dist/x64/tool.exe as tool.exe), or a folder whose files are all taken, by name, as\n"
    "'release' takes them; the entries keep the order given. A file reached twice (a folder\n"
    "given twice, a file and its folder) is packed once. Only regular files are packed: a link\n"
    "is refused unless --follow-links is given, and FILE may not lie in an input folder.\n",
    {
        {kMainOption, fills<&PackArgs::request, &PackRequest::mainName>()},
        {kOutputOption, fills_path<&PackArgs::request, &PackRequest::outputPath>()},
        {{"--arch", nullptr, "x64|x86",
          "the processor of the pack (x64: PACKX64; x86: PACKX86, also used on\n"
          "ARM); by default the main executable's"},
         [](PackArgs& a, const std::string& v) {
             a.request.slot = parse_slot(v);
             if (!a.request.slot) throw UsageError("--arch takes x64 or x86, not '" + v + "'");
         }},
        {{"--as", nullptr, "NAME", "store the next PATH, a file, as NAME instead of its base name"},
         [](PackArgs& a, const std::string& v) { a.storedName = v; }},
        {kFollowLinksOption, fills<&PackArgs::followLinks>()},
        {kJobsOption, fills_number<parse_jobs, &PackArgs::request, &PackRequest::jobs>()},
        {kProgressOption, fills<&PackArgs::request, &PackRequest::progress>()},
        {{"--compressor", nullptr, "default|best|zlib|libdeflate",
          "default: libdeflate at 12; best: zlib at 9 and\n"
          "libdeflate at 12, the smaller stream for each file (twice the\n"
          "time, rarely smaller); zlib or libdeflate: that one alone"},
         [](PackArgs& a, const std::string& v) {
             if (!parse_compressor(v, &a.request.compressor))
                 throw UsageError("unknown compressor '" + v + "' (default, best, zlib or libdeflate)");
         }},
        {{"--level", nullptr, "N",
          "the level for --compressor zlib (0-9) or libdeflate (0-12);\n"
          "the highest by default"},
         [](PackArgs& a, const std::string& v) {
             a.request.level = parse_number("--level", v, 0, kLibdeflateMaxLevel + 100);
         }},
        {kAllowMissingOption, fills<&PackArgs::request, &PackRequest::allowMissing>()},
        {kUncheckedOption, fills<&PackArgs::request, &PackRequest::unchecked>()},
    },
    "Payload checks: the main executable must be a Windows program (a PE image, not a DLL, GUI\n"
    "or console subsystem) for the pack's processor (AMD64 for x64, i386 for x86), and no file\n"
    "may be a library for the other processor. Each file may hold at most 16777216 bytes, each\n"
    "name at most 255 UTF-16 units, and no two names may differ only in case. Every DLL that the\n"
    "main executable imports, and every DLL of the pack that it reaches, must be in the pack or\n"
    "part of Windows (or given with --allow-missing); a missing delay-loaded one is a warning.\n",
    [](PackArgs& a, const std::string& path) {
        a.paths.push_back({path, a.storedName});
        a.storedName.reset();
    },
};

// What pack offers for a refusal, in its own options.
const std::vector<HintText> kPackHints = {
    {Remedy::AddFile, "add {name} to the files to pack"},
    kAllowMissingHint,
    kNameMainHint,
    {Remedy::SkipChecks, "--unchecked packs it anyway"},
    {Remedy::ChooseProcessor, "--arch was not given: the main executable decided the pack's processor"},
    kFollowLinksHint,
    {Remedy::NameEachFile, "give --as before each file that is to be renamed"},
};

// Checks what no single option can: --level and --compressor may come in either order, so this
// runs once both are known.
void check_request(const PackRequest& request) {
    if (request.level == kDefaultLevel) return;
    // The other choices fix their levels themselves (default: libdeflate at 12; best: zlib at 9
    // and libdeflate at 12), so a level has nothing to set there. "--level 6" without --compressor
    // is therefore refused too.
    if (request.compressor != Compressor::Zlib && request.compressor != Compressor::Libdeflate)
        throw UsageError("--level needs --compressor zlib or --compressor libdeflate");
    // Only the upper end needs a test, as the option's callback has already asked for at least 0.
    if (request.level > max_level(request.compressor)) {
        throw UsageError("--level " + std::to_string(request.level) + " is out of range: this " +
                         "compressor takes 0 to " + std::to_string(max_level(request.compressor)));
    }
}

}  // namespace

std::string pack_usage() { return usage_text(kPackLine); }

const std::vector<HintText>& pack_hints() { return kPackHints; }

int make_pack(const PackRequest& request, std::ostream& out, std::ostream& err) {
    BuiltPack built = build_pack(request, err);
    for (const PayloadProblem& warning : built.warnings)
        report_warning(err, request.outputPath, with_hints(warning.message, warning.hints, kPackHints));
    write_file_or_refuse(request.outputPath, built.bytes);
    out << "wrote " << terminal_text(request.outputPath) << ": "
        << (built.slot ? std::string(slot_name(*built.slot)) + " pack, " : "")
        << count_of(built.entries, "entry", "entries") << ", " << count_of(built.bytes.size(), "byte", "bytes") << "\n";
    for (const PackSource& source : request.sources) {
        if (!source.linkTarget.empty())
            out << "followed the link " << terminal_text(source.path) << " -> " << terminal_text(source.linkTarget)
                << "\n";
    }
    return kExitOk;
}

int pack_command(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    return run_offering(kPackHints, [&] {
        PackArgs start;
        start.request.progress = isatty(STDERR_FILENO) != 0;
        PackArgs parsed = parse_request(kPackLine, args, start);
        if (parsed.storedName) throw UsageError("--as " + *parsed.storedName + " names no PATH after it");
        check_request(parsed.request);
        std::vector<InputPath> inputs;
        for (const SourcePath& path : parsed.paths) inputs.push_back({path.path, "PATH"});
        check_outputs({{parsed.request.outputPath, "the pack", "give another -o"}}, inputs);
        parsed.request.sources =
            sources_of(parsed.paths, parsed.followLinks ? LinksInSources::Followed : LinksInSources::Refused);
        return make_pack(parsed.request, out, err);
    });
}
