#include "inspect/image_report.h"

#include "inspect/authenticode.h"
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

void add_problem(InspectReport& report, const std::string& message, std::vector<Hint> hints = {}) {
    report.problems.push_back({report.file, message, std::move(hints)});
}

const Resource* pack_resource(const std::vector<Resource>& resources, PackSlot slot) {
    for (const Resource& r : resources)
        if (pack_slot(r) == slot) return &r;
    return nullptr;
}

// An x86-only release (release --x86-only) carries one pack in both slots: the x86 files, which
// 64-bit Windows runs too. Both are then the x86 pack, checked once, as x86.
bool holds_one_pack_twice(const std::vector<Resource>& resources) {
    const Resource* x64 = pack_resource(resources, PackSlot::X64);
    const Resource* x86 = pack_resource(resources, PackSlot::X86);
    return x64 != nullptr && x86 != nullptr && x64->data == x86->data;
}

void add_packs(InspectReport& report, const std::vector<Resource>& resources, const InspectOptions& options) {
    report.x86Only = holds_one_pack_twice(resources);
    if (options.expectX86Only && !report.x86Only)
        add_problem(report,
                    "the release asked for an x86-only release (x86-only), but its x64 pack is not its x86 pack: "
                    "release it again with --x86-only");
    std::optional<PackReport> x86Pack;
    for (const Resource& r : resources) {
        std::optional<PackSlot> slot = pack_slot(r);
        if (!slot) continue;
        std::string label = report.file + " resource " + slot_resource_name(*slot);
        PackReport pack;
        if (report.x86Only && x86Pack) {
            pack = *x86Pack;  // the same bytes: checked once
        } else {
            pack = pack_report(label, r.data, report.x86Only ? PackSlot::X86 : *slot, options.allowMissing, report);
            if (report.x86Only) x86Pack = pack;
        }
        pack.resource = slot_resource_name(*slot);
        report.packs.push_back(std::move(pack));
    }
}

// What the signing made, against the build: the description and URL Windows shows with it.
void check_signature_branding(InspectReport& report, const std::string& which, const SignatureFacts& s,
                              const InspectOptions& options) {
    const ReleaseSettings& settings = release_settings();
    auto shown = [](const std::string& text) { return text.empty() ? std::string("none") : "\"" + text + "\""; };
    Fact description{which + " description", shown(options.signDescription.value_or(settings.signDescription)),
                     shown(s.description)};
    Fact url{which + " URL", shown(options.signUrl.value_or(settings.signUrl)), shown(s.url)};
    for (const Fact& f : {description, url}) {
        report.branding.push_back(f);
        if (!f.ok()) add_problem(report, f.fact + ": expected " + f.expected + ", found " + f.found);
    }
}

void check_signature(InspectReport& report, size_t index, const InspectOptions& options) {
    const SignatureFacts& s = report.signatures->signatures[index];
    std::string which = "signature " + std::to_string(index + 1) + " (" + s.digest + ")";
    if (!s.digestMatches) {
        // Its time stamp and description are of another file: the change is said on its own.
        add_problem(report, which + ": the file's digest differs from the signed one: it was changed after signing");
        return;
    }
    if (s.byTestPki() && !options.allowTestSignature)
        add_problem(report,
                    which + " is made with the throwaway test PKI (issued by " + kTestRootSubject +
                        "): sign the release with the vendor's certificate (docs/signing.md)",
                    {{Remedy::AllowTestSignature}});
    check_signature_branding(report, which, s, options);
}

void add_signatures(InspectReport& report, const PeImage& image, const InspectOptions& options) {
    FileRange table = certificate_table(image);
    if (table.size == 0) return;
    report.certificateTable = CertificateTable{table.offset, table.size};
    report.signatures = read_signatures(image, {options.caFile, options.tsaCaFile});
    for (size_t i = 0; i < report.signatures->signatures.size(); ++i) check_signature(report, i, options);
    if (report.signatures->checked && report.signatures->signatures.empty() && report.signatures->structure.empty())
        add_problem(report, "the certificate table at offset " + std::to_string(table.offset) +
                                " holds no Authenticode signature");
    for (SignatureProblem& problem : signature_shape_problems(*report.signatures, options.caFile))
        add_problem(report, problem.message, std::move(problem.hints));
}

void add_facts(InspectReport& report, const PeImage& image, const std::vector<Resource>& resources,
               const InspectOptions& options) {
    const ReleaseSettings& settings = release_settings();
    ReleaseExpectations expected = settings.expected;
    BrandingExpectations branding = branding_of(settings);
    expect_release_resources(options.resources, expected, branding);
    ImageCheck check = check_image(image, resources, options.expectSigned, expected, branding);
    report.facts = check.facts;
    report.branding = check.branding;
    report.icon = icon_images(resources);
    try {
        report.version = find_version_resource(resources);
    } catch (const PeError&) {
        // branding's "version resource" fact says why it can't be read
    }
    if (std::optional<std::string> other = another_builds_launcher(check)) {
        report.anotherBuildsLauncher = true;
        add_problem(report, *other + ": inspect it with the launcher-pack of the build that made it (this one's "
                                     "settings: " + settings.file + ")");
        if (report.packs.empty()) add_problem(report, "no packs embedded: this is a linked launcher, not a release");
        return;
    }
    if (report.packs.empty()) {
        add_problem(report,
                    "no packs embedded: this is a linked launcher, not a release "
                    "(make one with 'launcher-pack release')");
    } else {
        for (const std::string& message : failed_facts(report.facts)) add_problem(report, message);
    }
    for (const std::string& message : failed_facts(report.branding)) add_problem(report, message);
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
