#include "release/release_checks.h"

#include <algorithm>

#include "pe/pe_imports.h"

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

std::string lower(std::string text) {
    for (char& c : text) c = char(tolower(static_cast<unsigned char>(c)));
    return text;
}

void check_headers(Facts& f, const PeImage& image, const ReleaseExpectations& e) {
    const OptionalHeader32& o = image.optional;
    f.check("machine", hex(kMachineI386, 4), hex(image.machine, 4));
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
                                 [&](const std::string& a) { return lower(a) == lower(dll); });
        if (!known) unexpected += " " + dll;
    }
    f.check("imports", allowed + " only", unexpected.empty() ? allowed + " only" : "also" + unexpected);

    auto presence = [&](int index) { return directory(image, index).rva != 0 ? "present" : "none"; };
    f.check("export directory", "none", presence(kDirExport));
    f.check("TLS directory", "none", presence(kDirTls));
    f.check("delay-import directory", "none", presence(kDirDelayImport));
    f.check("load-config directory", "present", presence(kDirLoadConfig));
    std::vector<uint32_t> debug = debug_entry_types(image);
    bool codeView = std::find(debug.begin(), debug.end(), kDebugTypeCodeView) != debug.end();
    f.check("debug information naming a symbol file", "none", codeView ? "a CodeView entry" : "none");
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
    DataDirectory table = directory(image, kDirSecurity);
    bool present = table.size != 0;
    if (!expectSigned) {
        f.check("certificate table (unsigned file)", "none", present ? "present" : "none");
        return;
    }
    f.check("certificate table", "present", present ? "present" : "none");
    if (!present) return;
    f.check("certificate table offset", std::to_string(end_of_sections(image)) + " (the end of the last section)",
            std::to_string(table.rva) + (table.rva == end_of_sections(image) ? " (the end of the last section)" : ""));
    f.check("certificate table offset alignment", "a multiple of 8",
            table.rva % 8 == 0 ? "a multiple of 8" : std::to_string(table.rva));
    uint64_t tableEnd = uint64_t(table.rva) + table.size;
    f.check("certificate table end", std::to_string(image.bytes.size()) + " (the end of the file)",
            std::to_string(tableEnd) + (tableEnd == image.bytes.size() ? " (the end of the file)" : ""));
    if (!fits(table.rva, kWinCertificateHeaderBytes, image.bytes.size())) return;
    f.check("WIN_CERTIFICATE revision", hex(kCertRevision2, 4),
            hex(get_u16(image.bytes, table.rva + 4, "the certificate table"), 4));
    f.check("WIN_CERTIFICATE type", hex(kCertTypePkcsSignedData, 4),
            hex(get_u16(image.bytes, table.rva + 6, "the certificate table"), 4));
}

}  // namespace

std::string type_label(const ResourceKey& type) {
    if (type.named) return describe(type);
    switch (type.id) {
        case kRtIcon: return "RT_ICON";
        case kRtRcdata: return "RT_RCDATA";
        case kRtGroupIcon: return "RT_GROUP_ICON";
        case kRtManifest: return "RT_MANIFEST";
        case 16: return "RT_VERSION";
        default: return "type " + std::to_string(type.id);
    }
}

std::string resource_label(const Resource& r) {
    return type_label(r.type) + " " + describe(r.name) + " language " + hex(r.language, 4) + ", " +
           std::to_string(r.data.size()) + " bytes";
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
