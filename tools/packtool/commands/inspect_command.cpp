#include "commands/inspect_command.h"

#include <zlib.h>

#include "common/file_io.h"
#include "inspect/inspect_image.h"
#include "pack/pack_layout.h"
#include "common/sha256.h"

const char* const kInspectUsage =
    "usage: launcher-pack inspect [--unsigned] [--json] [--ca CA.pem] FILE\n"
    "\n"
    "Checks FILE as the launcher would read it and shows what it checked. FILE is a pack, or a\n"
    "released launcher image (a Windows executable, recognised by its leading \"MZ\").\n"
    "\n"
    "For a pack: every entry (index, offset, compressed and inflated size, name, processor,\n"
    "SHA-256); it passes when the pack is well formed, every entry inflates to at most 16777216\n"
    "bytes, the main executable is among the entries and the payload checks of 'pack' hold.\n"
    "For an image, also every fact it declares to Windows (against this build's settings), its\n"
    "resources, both packs (each for its processor), its certificate table and signatures.\n"
    "\n"
    "  --unsigned   check an image before signing (it must have no certificate table)\n"
    "  --json       print one JSON object instead of the listing (docs/inspect-json.md)\n"
    "  --ca FILE    verify the signatures' chains against FILE (e.g. a test root); without it\n"
    "               they are shown, verified against this machine's roots, and don't fail\n";

PackReport inspect_pack_bytes(const std::string& label, const std::vector<uint8_t>& bytes, std::optional<PackSlot> slot,
                              std::vector<Problem>* problems) {
    PackReport report;
    report.size = bytes.size();
    std::string fault;
    report.contents = read_pack_contents(bytes, &fault);
    if (!report.contents) {
        problems->push_back({label, "not a valid pack: " + fault});
        return report;
    }
    for (const PackEntryContents& e : report.contents->entries)
        report.sha256.push_back(e.inflateResult == Z_OK ? sha256_hex(e.data) : "");
    for (const std::string& message : content_faults(*report.contents)) problems->push_back({label, message});
    std::optional<size_t> main = main_entry(*report.contents);
    report.slot = slot ? slot : main ? slot_of(report.contents->entries[*main].facts) : std::nullopt;
    if (main && !report.slot && report.contents->entries[*main].inflateResult == Z_OK) {
        problems->push_back({label, "the main executable is " + describe_kind(report.contents->entries[*main].facts) +
                                        ": a pack is for x64 (AMD64) or x86 (i386) programs"});
    }
    if (report.slot) {
        for (const std::string& message : pack_payload_problems(*report.contents, *report.slot))
            problems->push_back({label, message});
    }
    return report;
}

// The report on a bare pack file.
static InspectReport pack_file_report(const std::string& path, const std::vector<uint8_t>& bytes) {
    InspectReport report;
    report.file = path;
    report.kind = "pack";
    report.size = bytes.size();
    report.packs.push_back(inspect_pack_bytes(path, bytes, std::nullopt, &report.problems));
    return report;
}

int inspect_pack(const std::string& path, const std::vector<uint8_t>& bytes, std::ostream& out, std::ostream& err) {
    return show_report(pack_file_report(path, bytes), InspectOptions(), out, err);
}

InspectReport inspect_file(const std::string& path, const InspectOptions& options) {
    std::vector<uint8_t> bytes;
    std::string problem;
    if (!read_file(path, kMaxPackBytes, &bytes, &problem)) throw ToolError(path, problem);
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return inspect_image(path, std::move(bytes), options);
    return pack_file_report(path, bytes);
}

int show_report(const InspectReport& report, const InspectOptions& options, std::ostream& out, std::ostream& err) {
    if (options.json)
        print_report_json(report, out);
    else
        print_report_text(report, out);
    for (const Problem& p : report.problems) report_error(err, p.file, p.message);
    return report.passed() ? kExitOk : kExitFailure;
}

int inspect_command(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    static const std::vector<OptionSpec> options = {
        {"--unsigned", nullptr, false}, {"--json", nullptr, false}, {"--ca", nullptr, true}};
    InspectOptions chosen;
    std::vector<std::string> files;
    for (const ParsedItem& item : parse_args(args, options)) {
        if (item.option.empty())
            files.push_back(item.value);
        else if (item.option == "--unsigned")
            chosen.expectSigned = false;
        else if (item.option == "--json")
            chosen.json = true;
        else if (item.option == "--ca")
            chosen.caFile = item.value;
    }
    if (files.size() != 1) throw UsageError("inspect takes exactly one FILE");
    return show_report(inspect_file(files[0], chosen), chosen, out, err);
}
