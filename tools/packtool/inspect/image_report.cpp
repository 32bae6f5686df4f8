#include "inspect/image_report.h"

#include "inspect/pack_report.h"

#include "release/release_settings.h"
#include "common/sha256.h"
#include "common/utf_text.h"

namespace {

std::optional<PackSlot> pack_slot(const Resource& r) {
    if (r.type.named || r.type.id != kRtRcdata || !r.name.named) return std::nullopt;
    for (PackSlot slot : {PackSlot::X64, PackSlot::X86}) {
        if (same_key(r.name, ResourceKey::of_name(slot_resource_name(slot)))) return slot;
    }
    return std::nullopt;
}

ResourceReport resource_report(const Resource& r) {
    ResourceReport report;
    report.label = display_text(resource_label(r));
    report.type = type_label(r.type);
    report.name = r.name.named ? display_text(r.name.name) : std::to_string(r.name.id);
    report.language = hex(r.language, 4);
    report.size = r.data.size();
    report.sha256 = sha256_hex(r.data);
    return report;
}

void add_packs(InspectReport& report, const std::vector<Resource>& resources, const InspectOptions& options) {
    for (const Resource& r : resources) {
        std::optional<PackSlot> slot = pack_slot(r);
        if (!slot) continue;
        std::string label = report.file + " resource " + slot_resource_name(*slot);
        PackReport pack = pack_report(label, r.data, slot, options.allowMissing, report);
        pack.resource = slot_resource_name(*slot);
        report.packs.push_back(std::move(pack));
    }
}

void add_signatures(InspectReport& report, const PeImage& image, const InspectOptions& options) {
    FileRange table = certificate_table(image);
    if (table.size == 0) return;
    report.certificateTable = CertificateTable{table.offset, table.size};
    report.signatures = read_signatures(report.file, options.caFile);
    for (size_t i = 0; i < report.signatures->signatures.size(); ++i) {
        const SignatureFacts& s = report.signatures->signatures[i];
        std::string which = "signature " + std::to_string(i + 1) + " (" + s.digest + ")";
        if (!s.digestMatches)
            report.problems.push_back({report.file, which + ": the file's digest differs from the signed one: "
                                                            "it was changed after signing"});
        else if (!options.caFile.empty() && !s.verified)
            report.problems.push_back({report.file, which + " does not verify against " + options.caFile +
                                                        " (osslsigncode verify -CAfile shows why)"});
    }
    if (report.signatures->checked && report.signatures->signatures.empty())
        report.problems.push_back({report.file, "osslsigncode finds no signature in the certificate table"});
}

void add_facts(InspectReport& report, const PeImage& image, const std::vector<Resource>& resources,
               const InspectOptions& options) {
    report.facts = check_release_facts(image, resources, options.expectSigned, release_settings().expected);
    if (report.packs.empty()) {
        report.problems.push_back({report.file,
                                   "no packs embedded: this is a linked launcher, not a release "
                                   "(make one with 'launcher-pack release')"});
        return;
    }
    for (const Fact& f : report.facts) {
        if (!f.ok())
            report.problems.push_back({report.file, f.fact + ": expected " + f.expected + ", found " + f.found});
    }
}

}  // namespace

InspectReport report_on_image(const std::string& path, Bytes bytes, const InspectOptions& options) {
    InspectReport report;
    report.file = path;
    report.kind = "image";
    report.size = bytes.size();
    try {
        PeImage image = parse_pe(std::move(bytes));
        std::vector<Resource> resources = read_resources(image);
        for (const Resource& r : resources) report.resources.push_back(resource_report(r));
        add_packs(report, resources, options);
        add_facts(report, image, resources, options);
        add_signatures(report, image, options);
    } catch (const PeError& e) {
        report.problems.push_back({path, e.what()});
    }
    return report;
}
