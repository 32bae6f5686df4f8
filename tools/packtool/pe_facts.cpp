#include "pe_facts.h"

#include <algorithm>

#include "pe_imports.h"

namespace {

const uint16_t kDebugTypeCodeView = 2;
const uint16_t kCertRevision2 = 0x0200;
const uint16_t kCertTypePkcsSignedData = 0x0002;
const uint32_t kWinCertificateHeaderBytes = 8;
const uint32_t kAnySize = 0xFFFFFFFF;

struct Facts {
    std::vector<FactMismatch> mismatches;

    void check(const std::string& fact, const std::string& expected, const std::string& found) {
        if (expected != found) mismatches.push_back({fact, expected, found});
    }
};

std::string version(uint16_t major, uint16_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

std::string lower(std::string text) {
    for (char& c : text) c = char(tolower(static_cast<unsigned char>(c)));
    return text;
}

void check_headers(Facts& f, const PeImage& image) {
    const OptionalHeader32& o = image.optional;
    f.check("machine", hex(kMachineI386, 4), hex(image.machine, 4));
    f.check("file characteristics", hex(0x0102, 4), hex(image.characteristics, 4));
    f.check("subsystem", "2 (Windows GUI)", std::to_string(o.subsystem) + (o.subsystem == 2 ? " (Windows GUI)" : ""));
    f.check("OS version", "6.0", version(o.majorOsVersion, o.minorOsVersion));
    f.check("subsystem version", "6.0", version(o.majorSubsystemVersion, o.minorSubsystemVersion));
    f.check("image version", "0.0", version(o.majorImageVersion, o.minorImageVersion));
    f.check("DllCharacteristics", hex(0x8140, 4), hex(o.dllCharacteristics, 4));
    f.check("image base", hex(0x400000), hex(o.imageBase));
    f.check("section alignment", hex(0x1000), hex(o.sectionAlignment));
    f.check("file alignment", hex(0x200), hex(o.fileAlignment));
    f.check("stack reserve/commit", "1048576/4096", std::to_string(o.stackReserve) + "/" + std::to_string(o.stackCommit));
    f.check("heap reserve/commit", "1048576/4096", std::to_string(o.heapReserve) + "/" + std::to_string(o.heapCommit));
    uint32_t sum = pe_checksum(image.bytes, checksum_offset(image));
    f.check("header checksum", hex(sum, 8), hex(o.checkSum, 8));
}

void check_layout(Facts& f, const PeImage& image) {
    std::string names;
    for (const Section& s : image.sections) names += (names.empty() ? "" : " ") + s.name;
    f.check("sections", ".text .rdata .data .rsrc .reloc", names);

    std::string unexpected;
    for (const std::string& dll : imported_libraries(image)) {
        std::string l = lower(dll);
        if (l != "kernel32.dll" && l != "user32.dll" && l != "shell32.dll") unexpected += " " + dll;
    }
    f.check("imports", "KERNEL32.dll USER32.dll SHELL32.dll only",
            unexpected.empty() ? "KERNEL32.dll USER32.dll SHELL32.dll only" : "also" + unexpected);

    auto presence = [&](int index) { return directory(image, index).rva != 0 ? "present" : "none"; };
    f.check("export directory", "none", presence(kDirExport));
    f.check("TLS directory", "none", presence(kDirTls));
    f.check("delay-import directory", "none", presence(kDirDelayImport));
    f.check("load-config directory", "present", presence(kDirLoadConfig));
    std::vector<uint32_t> debug = debug_entry_types(image);
    bool codeView = std::find(debug.begin(), debug.end(), kDebugTypeCodeView) != debug.end();
    f.check("debug information naming a symbol file", "none", codeView ? "a CodeView entry" : "none");
}

struct ExpectedResource {
    uint16_t type;
    const char* name;  // nullptr: id
    uint16_t id;
    uint16_t language;
    uint32_t size;
};

const ExpectedResource kReleaseResources[] = {
    {kRtIcon, nullptr, 1, 0x0809, 9640},
    {kRtRcdata, "PACKX64", 0, 0x0000, kAnySize},
    {kRtRcdata, "PACKX86", 0, 0x0000, kAnySize},
    {kRtGroupIcon, nullptr, 101, 0x0809, 20},
    {kRtManifest, nullptr, 1, 0x0409, 559},
};

std::string expected_label(const ExpectedResource& e) {
    Resource r;
    r.type = ResourceKey::of_id(e.type);
    r.name = e.name ? ResourceKey::of_name(e.name) : ResourceKey::of_id(e.id);
    r.language = e.language;
    std::string label = resource_label(r);
    return label.substr(0, label.rfind(',')) + (e.size == kAnySize ? ", any size" : ", " + std::to_string(e.size) + " bytes");
}

// The pack's size is free: compare the found resource with the size left out then.
std::string found_label(const Resource& r, const ExpectedResource& e) {
    std::string label = resource_label(r);
    return e.size == kAnySize ? label.substr(0, label.rfind(',')) + ", any size" : label;
}

void check_resources(Facts& f, const std::vector<Resource>& resources) {
    size_t count = std::max(resources.size(), std::size(kReleaseResources));
    for (size_t i = 0; i < count; ++i) {
        std::string fact = "resource " + std::to_string(i + 1);
        if (i >= resources.size()) {
            f.check(fact, expected_label(kReleaseResources[i]), "none");
        } else if (i >= std::size(kReleaseResources)) {
            f.check(fact, "none", resource_label(resources[i]));
        } else {
            const ExpectedResource& e = kReleaseResources[i];
            std::string found = found_label(resources[i], e);
            if (found != expected_label(e)) f.check(fact, expected_label(e), resource_label(resources[i]));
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
    f.check("WIN_CERTIFICATE revision", hex(kCertRevision2, 4), hex(get_u16(image.bytes, table.rva + 4, "the certificate table"), 4));
    f.check("WIN_CERTIFICATE type", hex(kCertTypePkcsSignedData, 4), hex(get_u16(image.bytes, table.rva + 6, "the certificate table"), 4));
}

}  // namespace

std::string type_label(const ResourceKey& type) {
    if (type.named) return describe(type);
    switch (type.id) {
        case kRtIcon: return "RT_ICON";
        case kRtRcdata: return "RT_RCDATA";
        case kRtGroupIcon: return "RT_GROUP_ICON";
        case kRtManifest: return "RT_MANIFEST";
        default: return "type " + std::to_string(type.id);
    }
}

std::string resource_label(const Resource& r) {
    return type_label(r.type) + " " + describe(r.name) + " language " + hex(r.language, 4) + ", " +
           std::to_string(r.data.size()) + " bytes";
}

std::vector<FactMismatch> check_release_facts(const PeImage& image, const std::vector<Resource>& resources,
                                              bool expectSigned) {
    Facts f;
    check_headers(f, image);
    check_layout(f, image);
    check_resources(f, resources);
    check_certificate_table(f, image, expectSigned);
    return f.mismatches;
}
