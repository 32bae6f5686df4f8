#include "release/release_checks.h"

#include <algorithm>

#include "common/case_folding.h"
#include "common/file_io.h"
#include "common/tool_error.h"
#include "common/utf_text.h"
#include "pe/pe_imports.h"
#include "pe/res_file.h"
#include "release/version_check.h"

namespace {

using nlohmann::json;

// The index of a data directory by its name in the settings, or -1.
int directory_index(const std::string& name) {
    static const std::pair<const char*, int> kNames[] = {
        {"export", kDirExport}, {"TLS", kDirTls}, {"delay-import", kDirDelayImport}, {"load-config", kDirLoadConfig}};
    for (const auto& [known, index] : kNames)
        if (name == known) return index;
    return -1;
}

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

const uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t big_endian_u32(const ResourceData& d, size_t at) {
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}

uint32_t little_endian_u32(const ResourceData& d, size_t at) {
    return d[at] | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

// A PNG's IHDR: width, height, bit depth, colour type; bits per pixel from the channels.
IconImage png_image(const ResourceData& d) {
    IconImage image;
    image.format = "PNG";
    image.width = big_endian_u32(d, 16);
    image.height = big_endian_u32(d, 20);
    static const int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    uint8_t colourType = d[25];
    image.bitCount = uint16_t(d[24] * (colourType < 7 ? kChannels[colourType] : 0));
    return image;
}

// A BITMAPINFOHEADER: its height counts the XOR and AND masks, twice the icon's.
IconImage dib_image(const ResourceData& d) {
    IconImage image;
    image.format = "DIB";
    image.width = little_endian_u32(d, 4);
    image.height = little_endian_u32(d, 8) / 2;
    image.bitCount = uint16_t(d[14] | d[15] << 8);
    return image;
}

IconImage icon_image(const Resource* icon) {
    if (icon != nullptr) {
        const ResourceData& d = icon->data;
        if (d.size() >= 26 && std::equal(std::begin(kPngSignature), std::end(kPngSignature), d.data()))
            return png_image(d);
        if (d.size() >= 16 && little_endian_u32(d, 0) == 40) return dib_image(d);
    }
    IconImage unreadable;
    unreadable.format = "unreadable";
    return unreadable;
}

const Resource* find_icon(const std::vector<Resource>& resources, uint16_t id) {
    for (const Resource& r : resources)
        if (!r.type.named && r.type.id == kRtIcon && !r.name.named && r.name.id == id) return &r;
    return nullptr;
}

const Section* rdata(const PeImage& image) {
    for (const Section& s : image.sections)
        if (s.name == ".rdata" && fits(s.pointerToRawData, s.sizeOfRawData, image.bytes.size())) return &s;
    return nullptr;
}

char16_t unit_at(const PeImage& image, uint64_t at) { return char16_t(image.bytes[at] | image.bytes[at + 1] << 8); }

bool printable_ascii(char16_t unit) { return unit >= 0x20 && unit < 0x7F; }

// Whether .rdata holds text as a UTF-16 literal of its own: NUL-terminated, and not the tail of
// a longer text.
bool holds_literal(const PeImage& image, const std::u16string& text) {
    const Section* s = rdata(image);
    if (s == nullptr || text.empty()) return false;
    uint64_t start = s->pointerToRawData, end = start + s->sizeOfRawData;
    for (uint64_t at = start; at + 2 * (text.size() + 1) <= end; at += 2) {
        bool same = true;
        for (size_t i = 0; same && i <= text.size(); ++i)
            same = unit_at(image, at + 2 * i) == (i < text.size() ? text[i] : u'\0');
        if (same && (at == start || !printable_ascii(unit_at(image, at - 2)))) return true;
    }
    return false;
}

// The ASCII texts among the UTF-16 literals of .rdata.
std::vector<std::u16string> rdata_texts(const PeImage& image) {
    std::vector<std::u16string> texts;
    const Section* s = rdata(image);
    if (s == nullptr) return texts;
    std::u16string run;
    for (uint64_t at = s->pointerToRawData; at + 1 < uint64_t(s->pointerToRawData) + s->sizeOfRawData; at += 2) {
        char16_t unit = unit_at(image, at);
        if (unit == 0 && run.size() > 1) texts.push_back(run);
        if (printable_ascii(unit))
            run += unit;
        else
            run.clear();
    }
    return texts;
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
    if (utf8_to_utf16(expected, &wanted) && holds_literal(image, wanted)) return quoted(expected);
    if (candidate == nullptr) return "none in .rdata";
    for (const std::u16string& text : rdata_texts(image))
        if (candidate(text)) return "\"" + display_text(text) + "\"";
    return "none in .rdata";
}

ReleaseExpectations image_expectations(const json& image) {
    ReleaseExpectations e;
    e.machine = image.at("machine");
    e.fileCharacteristics = image.at("file_characteristics");
    e.subsystem = image.at("subsystem");
    e.osVersion = image.at("os_version");
    e.subsystemVersion = image.at("subsystem_version");
    e.imageVersion = image.at("image_version");
    e.dllCharacteristics = image.at("dll_characteristics");
    e.imageBase = image.at("image_base");
    e.sectionAlignment = image.at("section_alignment");
    e.fileAlignment = image.at("file_alignment");
    e.stack = image.at("stack_reserve_commit");
    e.heap = image.at("heap_reserve_commit");
    e.sections = image.at("sections");
    e.imports = image.at("imports").get<std::vector<std::string>>();
    e.directories = image.at("directories").get<std::vector<std::pair<std::string, std::string>>>();
    e.debugNamesSymbolFile = image.at("debug_names_symbol_file");
    return e;
}

// The launcher's own resources as built, plus the two packs that embed adds.
std::vector<ExpectedResource> expected_resources(const std::string& resFile) {
    std::vector<uint8_t> bytes = read_file_or_refuse(resFile, 0xFFFFFFFFu);
    std::vector<Resource> resources;
    try {
        resources = read_res_file(bytes);
    } catch (const PeError& e) {
        throw ToolError(resFile, e.what());
    }
    for (const char* pack : {"PACKX64", "PACKX86"}) resources.push_back(rcdata_resource(pack));
    sort_as_resource_tree(resources);
    std::vector<ExpectedResource> expected;
    for (const Resource& r : resources) {
        bool isPack = r.type.id == kRtRcdata && r.name.named && r.data.empty();
        expected.push_back({r.type, r.name, r.language,
                            isPack ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(r.data.size()))});
    }
    return expected;
}

std::vector<IconImage> built_icon(const std::string& resFile) {
    std::vector<uint8_t> bytes = read_file_or_refuse(resFile, 0xFFFFFFFFu);
    try {
        return icon_images(read_res_file(bytes));
    } catch (const PeError& e) {
        throw ToolError(resFile, e.what());
    }
}

}  // namespace

std::vector<IconImage> icon_images(const std::vector<Resource>& resources) {
    std::vector<IconImage> images;
    for (const Resource& group : resources) {
        if (group.type.named || group.type.id != kRtGroupIcon) continue;
        const ResourceData& d = group.data;
        if (d.size() < 6) return images;
        size_t count = d[4] | d[5] << 8;
        for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= d.size(); ++i) {
            size_t entry = 6 + 14 * i;
            images.push_back(icon_image(find_icon(resources, uint16_t(d[entry + 12] | d[entry + 13] << 8))));
        }
        return images;
    }
    return images;
}

std::string describe_icon(const std::vector<IconImage>& images) {
    std::string text;
    for (const IconImage& i : images) {
        text += text.empty() ? "" : ", ";
        text += i.format == "unreadable" ? "an unreadable image"
                                         : std::to_string(i.width) + "x" + std::to_string(i.height) + " " +
                                               std::to_string(i.bitCount) + "-bit " + i.format;
    }
    return text.empty() ? "none" : text;
}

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

std::vector<std::string> failed_facts(const std::vector<Fact>& facts) {
    std::vector<std::string> messages;
    for (const Fact& f : facts)
        if (!f.ok()) messages.push_back(f.fact + ": expected " + f.expected + ", found " + f.found);
    return messages;
}

ReleaseExpectations load_release_expectations(const nlohmann::json& image, const std::string& resourcesFile) {
    ReleaseExpectations e = image_expectations(image);
    for (const auto& [name, presence] : e.directories) {
        if (directory_index(name) < 0)
            throw ToolError("", "the tool's settings name an unknown data directory \"" + name + "\" (reinstall it)");
    }
    if (!resourcesFile.empty()) {
        e.resources = expected_resources(resourcesFile);
        e.icon = built_icon(resourcesFile);
    }
    return e;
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
