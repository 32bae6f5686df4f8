#include "inspect/inspect_report.h"

#include <zlib.h>

#include <algorithm>
#include <iomanip>
#include <nlohmann/json.hpp>

#include "common/tool_error.h"
#include "common/utf_text.h"
#include "release/version_expectations.h"

namespace {

using nlohmann::ordered_json;

std::string entry_kind(const PackEntryContents& entry) {
    return entry.inflateResult == Z_OK ? describe_kind(entry.facts) : "-";
}

void print_entries(const PackContents& pack, const std::vector<std::string>& sha256, std::ostream& out) {
    out << "main executable: " << display_text(pack.mainName) << "\n"
        << "entries: " << pack.entries.size() << "\n";
    if (pack.entries.empty()) return;
    out << std::setw(7) << "index" << std::setw(12) << "offset" << std::setw(12) << "compressed" << std::setw(12)
        << "inflated"
        << "  name; processor; sha256\n";
    for (size_t i = 0; i < pack.entries.size(); ++i) {
        const PackEntryContents& e = pack.entries[i];
        std::string inflated = e.inflateResult == Z_OK ? std::to_string(e.data.size()) : "-";
        out << std::setw(7) << i << std::setw(12) << e.offset << std::setw(12) << e.compressedSize << std::setw(12)
            << inflated << "  " << display_text(e.name) << "; " << entry_kind(e) << "; "
            << (sha256[i].empty() ? "-" : sha256[i]) << "\n";
    }
}

std::string import_item(const ResolvedImport& import) {
    std::string feature = import.windowsFeature.empty() ? "" : ", with the feature " + import.windowsFeature;
    return display_text(import.library) + " (" + (import.forwarded ? "forwarded, " : "") +
           (import.delayLoaded ? "delay-loaded, " : "") + import_source_words(import.source) + feature + ")";
}

// One line an image entry: each library it imports and where the loader finds it.
void print_imports(const PackContents& pack, const ImportClosure& closure, std::ostream& out) {
    bool anyImage =
        std::any_of(closure.entries.begin(), closure.entries.end(), [](const EntryImports& e) { return e.isPe; });
    if (!anyImage) return;
    out << "imports:\n";
    for (size_t i = 0; i < closure.entries.size(); ++i) {
        const EntryImports& entry = closure.entries[i];
        if (!entry.isPe) continue;
        out << "  " << display_text(pack.entries[i].name)
            << (entry.reached ? "" : " (not loaded by the tool's imports)") << ": ";
        if (!entry.readProblem.empty()) {
            out << "can't be read: " << entry.readProblem << "\n";
            continue;
        }
        std::string items;
        for (const ResolvedImport& import : entry.imports) items += (items.empty() ? "" : ", ") + import_item(import);
        out << (items.empty() ? "none" : items) << "\n";
    }
}

const char* import_source_json(ImportSource source) {
    switch (source) {
        case ImportSource::InPack: return "pack";
        case ImportSource::Windows: return "windows";
        case ImportSource::AllowedMissing: return "allowed_missing";
        case ImportSource::Missing: return "missing";
        case ImportSource::NotAscii: return "not_ascii";
    }
    return "";
}

// A .NET image's CLR facts: ".NET", and what it asks of the process that runs it.
ordered_json dotnet_json(const ExecutableFacts& facts) {
    return {{"runtime", ".NET"},
            {"il_only", facts.ilOnly},
            {"requires_32bit", facts.requires32Bit},
            {"prefers_32bit", facts.prefers32Bit},
            {"clr_version", facts.clrVersion}};
}

ordered_json imports_json(const EntryImports& entry) {
    ordered_json list = ordered_json::array();
    for (const ResolvedImport& import : entry.imports)
        list.push_back({{"name", display_text(import.library)},
                        {"delay_loaded", import.delayLoaded},
                        {"resolves", import_source_json(import.source)},
                        {"forwarded", import.forwarded},
                        {"windows_feature",
                         import.windowsFeature.empty() ? ordered_json(nullptr) : ordered_json(import.windowsFeature)}});
    return list;
}

void print_pack(const InspectReport& report, const PackReport& pack, std::ostream& out) {
    out << "\npack " << (pack.resource ? *pack.resource + " in " : "") << terminal_text(report.file) << ": "
        << count_of(pack.size, "byte", "bytes") << (pack.slot ? std::string(", for ") + slot_name(*pack.slot) : "")
        << "\n";
    if (pack.contents)
        print_entries(*pack.contents, pack.sha256, out);
    else
        out << "not a valid pack\n";
    if (pack.contents && pack.imports) print_imports(*pack.contents, *pack.imports, out);
}

void print_signatures(const InspectReport& report, std::ostream& out) {
    if (report.certificateTable) {
        out << "\ncertificate table: offset " << report.certificateTable->offset << ", "
            << count_of(report.certificateTable->size, "byte", "bytes") << "\n";
    } else {
        out << "\ncertificate table: none\n";
    }
    if (!report.signatures) return;
    const SignatureReport& s = *report.signatures;
    out << "signatures: " << s.note << "\n";
    for (size_t i = 0; i < s.signatures.size(); ++i) {
        const SignatureFacts& f = s.signatures[i];
        out << "  signature " << i + 1 << (i ? " (nested)" : "") << ": digest " << display_text(f.digest)
            << (f.digestMatches ? " (matches the file)" : " (does NOT match the file)") << ", signer "
            << display_text(f.signer) << (f.byTestPki() ? " (the throwaway test PKI)" : "") << ", time stamp "
            << (f.timestamp.empty() ? "none" : display_text(f.timestamp))
            << (f.rfc3161() ? " (RFC 3161)" : f.timestampKind == TimeStampKind::CounterSignature ? " (counter-signature)" : "")
            << ", "
            << (f.verified ? "verified" : "not verified") << "\n";
    }
}

void print_branding(const InspectReport& report, std::ostream& out) {
    out << "branding:\n";
    for (const Fact& f : report.branding)
        out << "  " << f.fact << ": " << f.found << (f.ok() ? "" : " (expected " + f.expected + ")") << "\n";
}

// Whether the image is this build's launcher plus its packs (ship/launcher_proof.h).
void print_launcher(const InspectReport& report, std::ostream& out) {
    if (!report.launcher) return;
    const LauncherIdentity& l = *report.launcher;
    out << "launcher: " << (l.thisBuilds ? "this build's" : "NOT this build's") << ", sha256 " << l.sha256
        << (l.thisBuilds ? "" : ": " + l.difference) << "\n";
}

ordered_json launcher_json(const InspectReport& report) {
    if (!report.launcher) return nullptr;
    const LauncherIdentity& l = *report.launcher;
    return {{"this_build", l.thisBuilds},
            {"sha256", l.sha256},
            {"difference", l.thisBuilds ? ordered_json(nullptr) : ordered_json(l.difference)}};
}

ordered_json fact_json(const Fact& f) {
    return {{"fact", f.fact}, {"value", display_text(f.found)}, {"expected", display_text(f.expected)}, {"ok", f.ok()}};
}

// The version resource's texts, each version followed by the fixed part's four numbers of it.
ordered_json version_json(const VersionResource& v) {
    ordered_json j;
    for (const VersionText& t : kVersionTexts) {
        const std::u16string* text = v.text(t.name);
        j[t.key] = text ? ordered_json(display_text(*text)) : ordered_json(nullptr);
        if (t.number) {
            const std::optional<VersionNumber>& number = v.*t.number;
            j[std::string(t.key) + "_number"] =
                number ? ordered_json(version_number_text(*number)) : ordered_json(nullptr);
        }
    }
    return j;
}

ordered_json branding_json(const InspectReport& report) {
    ordered_json j;
    j["facts"] = ordered_json::array();
    for (const Fact& f : report.branding) j["facts"].push_back(fact_json(f));
    j["icon"] = ordered_json::array();
    for (const IconImage& i : report.icon) {
        bool readable = i.format != "unreadable";
        j["icon"].push_back({{"width", readable ? ordered_json(i.width) : ordered_json(nullptr)},
                             {"height", readable ? ordered_json(i.height) : ordered_json(nullptr)},
                             {"bit_count", readable ? ordered_json(i.bitCount) : ordered_json(nullptr)},
                             {"format", i.format}});
    }
    j["version"] = report.version ? version_json(*report.version) : ordered_json(nullptr);
    return j;
}

ordered_json pack_json(const PackReport& pack) {
    ordered_json j;
    j["resource"] = pack.resource ? ordered_json(*pack.resource) : ordered_json(nullptr);
    j["arch"] = pack.slot ? ordered_json(slot_name(*pack.slot)) : ordered_json(nullptr);
    j["size"] = pack.size;
    j["valid"] = pack.contents.has_value();
    j["main_executable"] = pack.contents ? ordered_json(display_text(pack.contents->mainName)) : ordered_json(nullptr);
    j["entries"] = ordered_json::array();
    if (!pack.contents) return j;
    for (size_t i = 0; i < pack.contents->entries.size(); ++i) {
        const PackEntryContents& e = pack.contents->entries[i];
        bool inflated = e.inflateResult == Z_OK;
        j["entries"].push_back(
            {{"index", i},
             {"name", display_text(e.name)},
             {"offset", e.offset},
             {"compressed_size", e.compressedSize},
             {"size", inflated ? ordered_json(e.data.size()) : ordered_json(nullptr)},
             {"sha256", inflated ? ordered_json(pack.sha256[i]) : ordered_json(nullptr)},
             {"pe", inflated && e.facts.isPe},
             {"processor",
              inflated && e.facts.isPe ? ordered_json(processor_name(e.facts.machine)) : ordered_json(nullptr)},
             {"library", inflated && e.facts.isPe && e.facts.isDll},
             {"dotnet", inflated && e.facts.isDotNet ? dotnet_json(e.facts) : ordered_json(nullptr)}});
        const EntryImports* imports = pack.imports ? &pack.imports->entries[i] : nullptr;
        bool listed = imports && imports->isPe && imports->readProblem.empty();
        ordered_json& entry = j["entries"].back();
        entry["imports"] = listed ? imports_json(*imports) : ordered_json(nullptr);
        entry["imports_error"] =
            imports && !imports->readProblem.empty() ? ordered_json(imports->readProblem) : ordered_json(nullptr);
        entry["loaded"] = imports && imports->reached;
    }
    return j;
}

ordered_json stamp_kind_json(TimeStampKind kind) {
    if (kind == TimeStampKind::CounterSignature) return "counter-signature";
    if (kind == TimeStampKind::Rfc3161) return "RFC 3161";
    return nullptr;
}

ordered_json signatures_json(const InspectReport& report) {
    ordered_json j;
    j["certificate_table"] = report.certificateTable ? ordered_json{{"offset", report.certificateTable->offset},
                                                                    {"size", report.certificateTable->size}}
                                                     : ordered_json(nullptr);
    if (!report.signatures) {
        j["checked"] = false;
        j["note"] = "no certificate table";
        j["list"] = ordered_json::array();
        return j;
    }
    j["checked"] = report.signatures->checked;
    j["note"] = report.signatures->note;
    j["list"] = ordered_json::array();
    for (const SignatureFacts& f : report.signatures->signatures) {
        j["list"].push_back(
            {{"digest", display_text(f.digest)},
             {"digest_matches", f.digestMatches},
             {"signer", display_text(f.signer)},
             {"timestamp", f.timestamp.empty() ? ordered_json(nullptr) : ordered_json(display_text(f.timestamp))},
             {"timestamp_utc", f.timestampUtc.empty() ? ordered_json(nullptr) : ordered_json(f.timestampUtc)},
             {"timestamp_kind", stamp_kind_json(f.timestampKind)},
             {"verified", f.verified},
             {"problem", f.problem.empty() ? ordered_json(nullptr) : ordered_json(display_text(f.problem))},
             {"issuer", display_text(f.issuer)},
             {"test_pki", f.byTestPki()},
             {"description", f.description.empty() ? ordered_json(nullptr) : ordered_json(display_text(f.description))},
             {"url", f.url.empty() ? ordered_json(nullptr) : ordered_json(display_text(f.url))}});
    }
    return j;
}

}  // namespace

void print_report_text(const InspectReport& report, std::ostream& out) {
    out << report.kind << " " << terminal_text(report.file) << ": " << count_of(report.size, "byte", "bytes") << "\n";
    if (report.kind == "image") {
        out << "checked facts:\n";
        for (const Fact& f : report.facts)
            out << "  " << f.fact << ": " << f.found << (f.ok() ? "" : " (expected " + f.expected + ")") << "\n";
        out << "resources: " << report.resources.size() << "\n";
        for (const ResourceReport& r : report.resources) out << "  " << r.label << "; sha256 " << r.sha256 << "\n";
        print_branding(report, out);
        if (report.x86Only) out << "x86-only: both packs are the x86 pack (64-bit Windows runs it too)\n";
        print_launcher(report, out);
    }
    for (const PackReport& pack : report.packs) print_pack(report, pack, out);
    if (report.kind == "image") print_signatures(report, out);
    // The warnings stay with the listing, which outlives the run's standard error (a release's
    // .inspect.txt): what passed with a warning is read again there.
    if (!report.warnings.empty()) out << "\nwarnings:\n";
    for (const Problem& w : report.warnings)
        out << "  " << terminal_text((w.file.empty() ? "" : w.file + ": ") + w.message) << "\n";
    out << "\nverdict: "
        << (report.passed()
                ? "passed"
                : "FAILED (" + count_of(report.problems.size(), "problem", "problems") + ", on standard error)")
        << "\n";
}

void print_report_json(const InspectReport& report, std::ostream& out) {
    ordered_json j;
    j["format"] = 1;
    // No kind: the file couldn't be read, or the command line was wrong (then no file either).
    j["file"] =
        report.file.empty() && report.kind.empty() ? ordered_json(nullptr) : ordered_json(display_text(report.file));
    j["kind"] = report.kind.empty() ? ordered_json(nullptr) : ordered_json(report.kind);
    j["size"] = report.kind.empty() ? ordered_json(nullptr) : ordered_json(report.size);
    j["passed"] = report.passed();
    j["problems"] = ordered_json::array();
    for (const Problem& p : report.problems)
        j["problems"].push_back({{"file", p.file.empty() ? ordered_json(nullptr) : ordered_json(display_text(p.file))},
                                 {"message", p.message}});
    j["warnings"] = ordered_json::array();
    for (const Problem& p : report.warnings)
        j["warnings"].push_back({{"file", display_text(p.file)}, {"message", p.message}});
    j["facts"] = ordered_json::array();
    for (const Fact& f : report.facts) j["facts"].push_back(fact_json(f));
    j["resources"] = ordered_json::array();
    for (const ResourceReport& r : report.resources) {
        j["resources"].push_back(
            {{"type", r.type}, {"name", r.name}, {"language", r.language}, {"size", r.size}, {"sha256", r.sha256}});
    }
    j["packs"] = ordered_json::array();
    for (const PackReport& pack : report.packs) j["packs"].push_back(pack_json(pack));
    j["x86_only"] = report.kind == "image" ? ordered_json(report.x86Only) : ordered_json(nullptr);
    j["signatures"] = report.kind == "image" ? signatures_json(report) : ordered_json(nullptr);
    j["branding"] = report.kind == "image" ? branding_json(report) : ordered_json(nullptr);
    j["launcher"] = launcher_json(report);
    // Every name is already escaped; replace guards a path given on the command line.
    out << j.dump(2, ' ', false, ordered_json::error_handler_t::replace) << "\n";
}
