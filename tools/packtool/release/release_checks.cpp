#include "release/release_checks.h"

#include <algorithm>

#include "common/case_folding.h"
#include "common/utf_text.h"
#include "pe/pe_icons.h"
#include "pe/pe_imports.h"
#include "pe/rdata_texts.h"
#include "release/version_check.h"

namespace {

const uint16_t kDebugTypeCodeView = 2;
const uint16_t kCertRevision2 = 0x0200;
const uint16_t kCertTypePkcsSignedData = 0x0002;
const uint32_t kWinCertificateHeaderBytes = 8;

struct Facts {
    std::vector<Fact> all;

    void check(const std::string& fact, const std::string& expected, const std::string& found) {
        all.push_back({fact, expected, found});
    }
};

std::string version(uint16_t major, uint16_t minor) { return std::to_string(major) + "." + std::to_string(minor); }

std::string subsystem_label(uint16_t subsystem) {
    return std::to_string(subsystem) + (subsystem == 2 ? " (Windows GUI)" : subsystem == 3 ? " (Windows console)" : "");
}

void check_headers(Facts& f, const PeImage& image, const ReleaseExpectations& e) {
    const OptionalHeader32& o = image.optional;
    f.check("machine", e.machine, hex(image.machine, 4));
    f.check("file characteristics", e.fileCharacteristics, hex(image.characteristics, 4));
    f.check("subsystem", subsystem_label(e.subsystem), subsystem_label(o.subsystem));
    f.check("OS version", e.osVersion, version(o.majorOsVersion, o.minorOsVersion));
    f.check("subsystem version", e.subsystemVersion, version(o.majorSubsystemVersion, o.minorSubsystemVersion));
    f.check("image version", e.imageVersion, version(o.majorImageVersion, o.minorImageVersion));
    f.check("DllCharacteristics", e.dllCharacteristics, hex(o.dllCharacteristics, 4));
    f.check("image base", e.imageBase, hex(o.imageBase));
    f.check("section alignment", e.sectionAlignment, hex(o.sectionAlignment));
    f.check("file alignment", e.fileAlignment, hex(o.fileAlignment));
    f.check("stack reserve/commit", e.stack, std::to_string(o.stackReserve) + "/" + std::to_string(o.stackCommit));
    f.check("heap reserve/commit", e.heap, std::to_string(o.heapReserve) + "/" + std::to_string(o.heapCommit));
    uint32_t sum = pe_checksum(image.bytes, checksum_offset(image));
    f.check("header checksum", hex(sum, 8), hex(o.checkSum, 8));
}

void check_layout(Facts& f, const PeImage& image, const ReleaseExpectations& e) {
    std::string names;
    for (const Section& s : image.sections) names += (names.empty() ? "" : " ") + s.name;
    f.check("sections", e.sections, names);

    std::string allowed, unexpected;
    for (const std::string& dll : e.imports) allowed += (allowed.empty() ? "" : " ") + dll;
    for (const std::string& dll : imported_libraries(image)) {
        bool known = std::any_of(e.imports.begin(), e.imports.end(),
                                 [&](const std::string& a) { return same_ascii_name(a, dll); });
        if (!known) unexpected += " " + dll;
    }
    f.check("imports", allowed + " only", unexpected.empty() ? allowed + " only" : "also" + unexpected);

    auto presence = [&](int index) { return directory(image, index).rva != 0 ? "present" : "none"; };
    for (const auto& [name, expected] : e.directories)
        f.check(name + " directory", expected, presence(directory_index(name)));
    std::vector<uint32_t> debug = debug_entry_types(image);
    bool codeView = std::find(debug.begin(), debug.end(), kDebugTypeCodeView) != debug.end();
    f.check("debug information naming a symbol file", e.debugNamesSymbolFile ? "a CodeView entry" : "none",
            codeView ? "a CodeView entry" : "none");
}

std::string expected_label(const ExpectedResource& e) {
    Resource r;
    r.type = e.type;
    r.name = e.name;
    r.language = e.language;
    std::string label = resource_label(r);
    return label.substr(0, label.rfind(',')) + (e.size ? ", " + std::to_string(*e.size) + " bytes" : ", any size");
}

// A pack's size is free: compare the found resource with the size left out then.
std::string found_label(const Resource& r, const ExpectedResource& e) {
    std::string label = resource_label(r);
    return e.size ? label : label.substr(0, label.rfind(',')) + ", any size";
}

void check_resources(Facts& f, const std::vector<Resource>& resources, const ReleaseExpectations& e) {
    if (!e.resources) {
        f.check("resources", "not checked (this build knows no launcher resources)",
                "not checked (this build knows no launcher resources)");
        return;
    }
    const std::vector<ExpectedResource>& expected = *e.resources;
    size_t count = std::max(resources.size(), expected.size());
    for (size_t i = 0; i < count; ++i) {
        std::string fact = "resource " + std::to_string(i + 1);
        if (i >= resources.size()) {
            f.check(fact, expected_label(expected[i]), "none");
        } else if (i >= expected.size()) {
            f.check(fact, "none", resource_label(resources[i]));
        } else {
            std::string found = found_label(resources[i], expected[i]);
            f.check(fact, expected_label(expected[i]),
                    found == expected_label(expected[i]) ? found : resource_label(resources[i]));
        }
    }
}

uint64_t end_of_sections(const PeImage& image) {
    uint64_t end = image.optional.sizeOfHeaders;
    for (const Section& s : image.sections) end = std::max(end, uint64_t(s.pointerToRawData) + s.sizeOfRawData);
    return end;
}

void check_certificate_table(Facts& f, const PeImage& image, bool expectSigned) {
    FileRange table = certificate_table(image);
    bool present = table.size != 0;
    if (!expectSigned) {
        f.check("certificate table (unsigned file)", "none", present ? "present" : "none");
        return;
    }
    f.check("certificate table", "present", present ? "present" : "none");
    if (!present) return;
    f.check("certificate table offset", std::to_string(end_of_sections(image)) + " (the end of the last section)",
            std::to_string(table.offset) +
                (table.offset == end_of_sections(image) ? " (the end of the last section)" : ""));
    f.check("certificate table offset alignment", "a multiple of 8",
            table.offset % 8 == 0 ? "a multiple of 8" : std::to_string(table.offset));
    uint64_t tableEnd = uint64_t(table.offset) + table.size;
    f.check("certificate table end", std::to_string(image.bytes.size()) + " (the end of the file)",
            std::to_string(tableEnd) + (tableEnd == image.bytes.size() ? " (the end of the file)" : ""));
    if (!fits(table.offset, kWinCertificateHeaderBytes, image.bytes.size())) return;
    f.check("WIN_CERTIFICATE revision", hex(kCertRevision2, 4),
            hex(get_u16(image.bytes, table.offset + 4, "the certificate table"), 4));
    f.check("WIN_CERTIFICATE type", hex(kCertTypePkcsSignedData, 4),
            hex(get_u16(image.bytes, table.offset + 6, "the certificate table"), 4));
}

bool looks_like_address(const std::u16string& text) {
    size_t at = text.find(u'@');
    return at != std::u16string::npos && at > 0 && text.find(u'@', at + 1) == std::u16string::npos &&
           text.find(u'.', at) != std::u16string::npos && text.find(u' ') == std::u16string::npos &&
           text.back() != u'.';
}

std::string quoted(const std::string& text) { return "\"" + display_text(text) + "\""; }

// The build's text, quoted, when .rdata holds it; else the first text that may stand in its
// place (candidate), or "none in .rdata".
std::string found_text(const PeImage& image, const std::string& expected, bool (*candidate)(const std::u16string&)) {
    std::u16string wanted;
    if (utf8_to_utf16(expected, &wanted) && rdata_holds_literal(image, wanted)) return quoted(expected);
    if (candidate == nullptr) return "none in .rdata";
    for (const std::u16string& text : rdata_texts(image))
        if (candidate(text)) return "\"" + display_text(text) + "\"";
    return "none in .rdata";
}

}  // namespace

std::vector<Fact> check_branding(const PeImage& image, const std::vector<Resource>& resources,
                                 const BrandingExpectations& expected) {
    Facts f;
    f.check("support address", quoted(expected.supportAddress),
            found_text(image, expected.supportAddress, looks_like_address));
    f.check("staging folder name", quoted(expected.stagingFolderName),
            found_text(image, expected.stagingFolderName, nullptr));
    std::string icon = describe_icon(icon_images(resources));
    f.check("icon", expected.icon ? describe_icon(*expected.icon) : icon, icon);
    for (const Fact& version : check_version_resource(resources, expected.version)) f.all.push_back(version);
    return f.all;
}

ImageCheck check_image(const PeImage& image, const std::vector<Resource>& resources, bool expectSigned,
                       const ReleaseExpectations& expected, const BrandingExpectations& branding) {
    return {check_release_facts(image, resources, expectSigned, expected), check_branding(image, resources, branding)};
}

std::optional<std::string> another_builds_launcher(const ImageCheck& check) {
    bool compiledIn = false;
    std::vector<std::string> differ;
    for (const std::vector<Fact>* facts : {&check.facts, &check.branding}) {
        for (const Fact& f : *facts) {
            if (f.ok()) continue;
            differ.push_back(f.fact);
            compiledIn = compiledIn || f.fact == "support address" || f.fact == "staging folder name";
        }
    }
    if (!compiledIn) return std::nullopt;
    std::string names;
    for (const std::string& name : differ) names += (names.empty() ? "" : ", ") + name;
    return "its launcher is another build's: " + std::to_string(differ.size()) + " of its facts differ from this " +
           "build's settings (" + names + "; each with its value in the listing)";
}

std::vector<std::string> failed_facts(const std::vector<Fact>& facts) {
    std::vector<std::string> messages;
    for (const Fact& f : facts)
        if (!f.ok()) messages.push_back(f.fact + ": expected " + f.expected + ", found " + f.found);
    return messages;
}

std::vector<Fact> check_release_facts(const PeImage& image, const std::vector<Resource>& resources, bool expectSigned,
                                      const ReleaseExpectations& expected) {
    Facts f;
    check_headers(f, image, expected);
    check_layout(f, image, expected);
    check_resources(f, resources, expected);
    check_certificate_table(f, image, expectSigned);
    return f.all;
}
