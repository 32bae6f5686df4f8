#include "tests/pe/crafted_images.h"

#include <zlib.h>

#include <algorithm>

#include <string>

#include "pack/pack_layout.h"

namespace {

const uint32_t kFileAlignment = 0x200;
const uint32_t kSectionAlignment = 0x1000;
const uint32_t kPeOffset = 0x40;
const uint32_t kOptionalOffset = kPeOffset + 4 + 20;
const uint32_t kOptionalBytes = 96 + 16 * 8;
const uint32_t kSectionTable = kOptionalOffset + kOptionalBytes;
const uint32_t kHeadersBytes = 0x400;
const uint32_t kTextRva = 0x1000;

void put_section(Bytes& b, int index, const char* name, uint32_t virtualSize, uint32_t rva, uint32_t rawSize,
                 uint32_t rawOffset, uint32_t characteristics) {
    uint32_t at = kSectionTable + 40 * index;
    for (int i = 0; name[i]; ++i) b[at + i] = uint8_t(name[i]);
    put_u32(b, at + 8, virtualSize);
    put_u32(b, at + 12, rva);
    put_u32(b, at + 16, rawSize);
    put_u32(b, at + 20, rawOffset);
    put_u32(b, at + 36, characteristics);
}

void put_headers(Bytes& b) {
    b[0] = 'M';
    b[1] = 'Z';
    put_u32(b, 0x3C, kPeOffset);
    b[kPeOffset] = 'P';
    b[kPeOffset + 1] = 'E';
    put_u16(b, kPeOffset + 4, kMachineI386);
    put_u16(b, kPeOffset + 6, 3);  // sections
    put_u16(b, kPeOffset + 20, kOptionalBytes);
    put_u16(b, kPeOffset + 22, 0x0102);
    uint32_t o = kOptionalOffset;
    put_u16(b, o, kOptionalMagicPe32);
    put_u32(b, o + 16, kTextRva);  // entry point
    put_u32(b, o + 28, 0x400000);
    put_u32(b, o + 32, kSectionAlignment);
    put_u32(b, o + 36, kFileAlignment);
    put_u16(b, o + 40, 6);
    put_u16(b, o + 48, 6);
    put_u32(b, o + 60, kHeadersBytes);
    put_u16(b, o + 68, 2);  // Windows GUI
    put_u16(b, o + 70, 0x8140);
    put_u32(b, o + 72, 0x100000);
    put_u32(b, o + 76, 0x1000);
    put_u32(b, o + 80, 0x100000);
    put_u32(b, o + 84, 0x1000);
    put_u32(b, o + 92, 16);
}

Resource resource(uint16_t type, uint16_t id, uint16_t language, Bytes data) {
    Resource r;
    r.type = ResourceKey::of_id(type);
    r.name = ResourceKey::of_id(id);
    r.language = language;
    r.data = std::move(data);
    return r;
}

void put_table(Bytes& b, uint32_t at, uint16_t named, uint16_t ids) {
    put_u16(b, at + 12, named);
    put_u16(b, at + 14, ids);
}

}  // namespace

Bytes image_with_rsrc(const Bytes& rsrc) {
    const uint32_t rsrcRaw = kHeadersBytes + kFileAlignment;
    uint32_t rsrcRawSize = uint32_t(align_up(rsrc.size(), kFileAlignment));
    uint32_t relocRva = uint32_t(align_up(kCraftedRsrcRva + rsrc.size(), kSectionAlignment));
    uint32_t relocRaw = rsrcRaw + rsrcRawSize;
    Bytes b(relocRaw + kFileAlignment, 0);
    put_headers(b);
    put_section(b, 0, ".text", 1, kTextRva, kFileAlignment, kHeadersBytes, 0x60000020);
    put_section(b, 1, ".rsrc", uint32_t(rsrc.size()), kCraftedRsrcRva, rsrcRawSize, rsrcRaw, 0x40000040);
    put_section(b, 2, ".reloc", 8, relocRva, kFileAlignment, relocRaw, 0x42000040);
    b[kHeadersBytes] = 0xC3;  // ret
    std::copy(rsrc.begin(), rsrc.end(), b.begin() + rsrcRaw);
    put_u32(b, relocRaw, kTextRva);  // one empty block of base relocations
    put_u32(b, relocRaw + 4, 8);

    uint32_t dirs = kOptionalOffset + 96;
    put_u32(b, dirs + 8 * kDirResource, kCraftedRsrcRva);
    put_u32(b, dirs + 8 * kDirResource + 4, uint32_t(rsrc.size()));
    put_u32(b, dirs + 8 * kDirBaseReloc, relocRva);
    put_u32(b, dirs + 8 * kDirBaseReloc + 4, 8);
    put_u32(b, kOptionalOffset + 8, rsrcRawSize + kFileAlignment);  // initialized data
    put_u32(b, kOptionalOffset + kOptSizeOfImage, relocRva + kSectionAlignment);
    put_u32(b, kOptionalOffset + kOptCheckSum, pe_checksum(b, kOptionalOffset + kOptCheckSum));
    return b;
}

Bytes image_with_resources(const std::vector<Resource>& resources) {
    return image_with_rsrc(build_resource_section(resources, kCraftedRsrcRva));
}

std::vector<Resource> linked_resources() {
    return {resource(kRtIcon, 1, 0x0809, Bytes(40, 0x11)), resource(kRtGroupIcon, 101, 0x0809, Bytes(20, 0x22)),
            resource(kRtManifest, 1, 0x0409, Bytes(64, '<'))};
}

Bytes fan_out_tree_image(bool named) {
    const uint32_t fanOut = 256;
    const uint32_t nameTable = 16 + 8 * fanOut;
    const uint32_t languageTable = nameTable + 16 + 8;
    const uint32_t dataEntry = languageTable + 16 + 8 * fanOut;
    const uint32_t nameString = dataEntry + 16;
    // Padding makes the one shared resource large, as a real section with other data would be.
    Bytes t(64 * 1024, 0);
    put_table(t, 0, 0, uint16_t(fanOut));
    for (uint32_t i = 0; i < fanOut; ++i) {
        put_u32(t, 16 + 8 * i, i + 1);
        put_u32(t, 16 + 8 * i + 4, 0x80000000 | nameTable);
    }
    put_table(t, nameTable, named ? 1 : 0, named ? 0 : 1);
    put_u32(t, nameTable + 16, named ? 0x80000000 | nameString : 1);
    put_u32(t, nameTable + 20, 0x80000000 | languageTable);
    put_table(t, languageTable, 0, uint16_t(fanOut));
    for (uint32_t i = 0; i < fanOut; ++i) {
        put_u32(t, languageTable + 16 + 8 * i, i);
        put_u32(t, languageTable + 16 + 8 * i + 4, dataEntry);
    }
    put_u32(t, dataEntry, kCraftedRsrcRva);
    put_u32(t, dataEntry + 4, uint32_t(t.size()));
    const std::u16string name = u"PACKX64";
    put_u16(t, nameString, uint16_t(name.size()));
    for (size_t i = 0; i < name.size(); ++i) put_u16(t, nameString + 2 + 2 * i, name[i]);
    return image_with_rsrc(t);
}

Bytes huge_file_alignment_image() {
    Bytes b = image_with_resources(linked_resources());
    put_u32(b, kOptionalOffset + 36, 0x40000000);
    put_u32(b, kOptionalOffset + kOptCheckSum, pe_checksum(b, kOptionalOffset + kOptCheckSum));
    return b;
}

Bytes empty_last_resource_image() {
    std::vector<Resource> resources = linked_resources();
    resources.push_back(resource(kRtManifest, 2, 0x0409, {}));
    Bytes rsrc = build_resource_section(resources, kCraftedRsrcRva);
    // The linker's padding: the empty resource's RVA, at the tree's end, stays inside .rsrc.
    rsrc.resize(rsrc.size() + 8, 0);
    return image_with_rsrc(rsrc);
}

// Names of equal length sharing a long non-ASCII prefix: the costliest to tell apart.
std::u16string long_entry_name(size_t index) {
    std::string digits = std::to_string(100000 + index).substr(1);
    return std::u16string(240, u'\u00E9') + std::u16string(digits.begin(), digits.end()) + u".dll";
}

Bytes many_entry_pack(size_t entries) {
    Bytes stream(16);
    uLongf streamSize = stream.size();
    compress2(stream.data(), &streamSize, nullptr, 0, 9);
    stream.resize(streamSize);
    std::vector<PackedEntry> packed;
    for (size_t i = 0; i < entries; ++i) packed.push_back({i == 0 ? u"tool.exe" : long_entry_name(i), stream});
    return serialize_pack(u"tool.exe", packed);
}

namespace {

// The section's contents, laid out as they are appended; RVAs are from the section's start.
struct Arena {
    static const uint32_t kRva = 0x1000;
    Bytes bytes;

    uint32_t rva() const { return kRva + uint32_t(bytes.size()); }
    uint32_t reserve(size_t size) {
        uint32_t at = rva();
        bytes.resize(bytes.size() + size, 0);
        return at;
    }
    uint32_t text(const std::string& s) {
        uint32_t at = rva();
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return at;
    }
    void align(size_t to) { bytes.resize(align_up(bytes.size(), to), 0); }
    void u32(uint32_t at, uint32_t value) { put_u32(bytes, at - kRva, value); }
    void u16(uint32_t at, uint16_t value) { put_u16(bytes, at - kRva, value); }
    void thunk(uint32_t at, uint64_t value, bool wide) {
        u32(at, uint32_t(value));
        if (wide) u32(at + 4, uint32_t(value >> 32));
    }
};

struct Directory {
    uint32_t rva = 0, size = 0;
};

// One name table (and an address table like it) for a library's functions.
uint32_t name_table(Arena& arena, const std::vector<std::string>& functions, bool wide) {
    uint32_t entry = wide ? 8 : 4;
    uint32_t table = arena.reserve(entry * (functions.size() + 1));
    for (size_t i = 0; i < functions.size(); ++i) {
        const std::string& f = functions[i];
        uint64_t value;
        if (!f.empty() && f[0] == '#') {
            value = std::stoul(f.substr(1)) | (wide ? uint64_t(1) << 63 : uint64_t(1) << 31);
        } else {
            arena.align(2);
            value = arena.reserve(2);  // the hint
            arena.text(f);
        }
        arena.thunk(table + entry * uint32_t(i), value, wide);
    }
    return table;
}

Directory put_imports(Arena& arena, const std::vector<CraftedImport>& imports, bool delayed, bool wide) {
    std::vector<const CraftedImport*> listed;
    for (const CraftedImport& i : imports)
        if (i.delayed == delayed) listed.push_back(&i);
    if (listed.empty()) return {};
    uint32_t descriptorBytes = delayed ? 32 : 20;
    arena.align(8);
    Directory dir{arena.reserve(descriptorBytes * (listed.size() + 1)), descriptorBytes * uint32_t(listed.size() + 1)};
    for (size_t n = 0; n < listed.size(); ++n) {
        uint32_t at = dir.rva + descriptorBytes * uint32_t(n);
        uint32_t name = arena.text(listed[n]->library);
        arena.align(8);
        uint32_t names = name_table(arena, listed[n]->functions, wide);
        arena.align(8);
        uint32_t addresses = name_table(arena, listed[n]->functions, wide);
        if (delayed) {
            arena.u32(at, 1);  // RVA-based
            arena.u32(at + 4, name);
            arena.u32(at + 12, addresses);
            arena.u32(at + 16, names);
        } else {
            arena.u32(at, names);
            arena.u32(at + 12, name);
            arena.u32(at + 16, addresses);
        }
    }
    return dir;
}

Directory put_exports(Arena& arena, const CraftedModule& module) {
    if (module.exports.empty()) return {};
    arena.align(4);
    uint32_t start = arena.rva();
    uint32_t count = uint32_t(module.exports.size());
    uint32_t header = arena.reserve(40);
    uint32_t functions = arena.reserve(4 * count);
    std::vector<std::pair<std::string, uint16_t>> named;
    for (uint32_t i = 0; i < count; ++i)
        if (!module.exports[i].name.empty()) named.push_back({module.exports[i].name, uint16_t(i)});
    std::sort(named.begin(), named.end());
    uint32_t names = arena.reserve(4 * named.size());
    uint32_t ordinals = arena.reserve(2 * named.size());
    arena.u32(header + 12, arena.text(module.exportName));
    arena.u32(header + 16, module.ordinalBase);
    arena.u32(header + 20, count);
    arena.u32(header + 24, uint32_t(named.size()));
    arena.u32(header + 28, functions);
    arena.u32(header + 32, names);
    arena.u32(header + 36, ordinals);
    for (size_t i = 0; i < named.size(); ++i) {
        arena.u32(names + 4 * uint32_t(i), arena.text(named[i].first));
        arena.u16(ordinals + 2 * uint32_t(i), named[i].second);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const std::string& forwarder = module.exports[i].forwarder;
        arena.u32(functions + 4 * i, forwarder.empty() ? Arena::kRva : arena.text(forwarder));
    }
    return {start, arena.rva() - start};
}

Directory put_clr(Arena& arena, const CraftedModule& module) {
    if (!module.dotNet) return {};
    arena.align(4);
    uint32_t header = arena.reserve(72);
    uint32_t version = uint32_t(align_up(module.clrVersion.size() + 1, 4));
    uint32_t root = arena.reserve(16 + version + 4);
    arena.u32(header, 72);
    arena.u16(header + 4, 2);
    arena.u16(header + 6, 5);
    arena.u32(header + 8, root);
    arena.u32(header + 12, 16 + version + 4);
    arena.u32(header + 16, module.clrFlags);
    arena.u32(root, 0x424A5342);
    arena.u16(root + 4, 1);
    arena.u16(root + 6, 1);
    arena.u32(root + 12, version);
    for (size_t i = 0; i < module.clrVersion.size(); ++i)
        arena.bytes[root + 16 + i - Arena::kRva] = uint8_t(module.clrVersion[i]);
    return {header, 72};
}

}  // namespace

Bytes crafted_module(const CraftedModule& module) {
    bool wide = module.machine == kMachineAmd64;
    Arena arena;
    arena.bytes.push_back(0xC3);  // ret: the entry point
    Directory imports = put_imports(arena, module.imports, false, wide);
    Directory delayed = put_imports(arena, module.imports, true, wide);
    Directory exports = put_exports(arena, module);
    Directory clr = put_clr(arena, module);
    Directory resources;
    if (!module.manifest.empty()) {
        arena.align(8);
        Resource manifest;
        manifest.type = ResourceKey::of_id(kRtManifest);
        manifest.name = ResourceKey::of_id(module.manifestId);
        manifest.language = 0x0409;
        manifest.data = Bytes(module.manifest.begin(), module.manifest.end());
        Bytes tree = build_resource_section({manifest}, arena.rva());
        resources = {arena.rva(), uint32_t(tree.size())};
        arena.bytes.insert(arena.bytes.end(), tree.begin(), tree.end());
    }
    arena.align(8);
    arena.bytes.insert(arena.bytes.end(), module.data.begin(), module.data.end());
    arena.align(kFileAlignment);

    const uint32_t optionalBytes = (wide ? 112 : 96) + 16 * 8;
    const uint32_t sectionTable = kPeOffset + 24 + optionalBytes;
    Bytes b(kHeadersBytes + arena.bytes.size(), 0);
    b[0] = 'M';
    b[1] = 'Z';
    put_u32(b, 0x3C, kPeOffset);
    b[kPeOffset] = 'P';
    b[kPeOffset + 1] = 'E';
    put_u16(b, kPeOffset + 4, module.machine);
    put_u16(b, kPeOffset + 6, 1);
    put_u16(b, kPeOffset + 20, optionalBytes);
    put_u16(b, kPeOffset + 22, uint16_t((module.dll ? 0x2000 : 0) | (wide ? 0x0022 : 0x0102)));
    uint32_t o = kPeOffset + 24;
    put_u16(b, o, wide ? kOptionalMagicPe32Plus : kOptionalMagicPe32);
    put_u32(b, o + 16, Arena::kRva);
    if (wide) {
        put_u32(b, o + 24, 0x40000000);
    } else {
        put_u32(b, o + 28, 0x400000);
    }
    put_u32(b, o + 32, kSectionAlignment);
    put_u32(b, o + 36, kFileAlignment);
    put_u16(b, o + 40, 6);
    put_u16(b, o + 48, 6);
    put_u32(b, o + 56, uint32_t(align_up(Arena::kRva + arena.bytes.size(), kSectionAlignment)));
    put_u32(b, o + 60, kHeadersBytes);
    put_u16(b, o + 68, module.dll ? 2 : 3);
    put_u32(b, o + (wide ? 108 : 92), 16);
    uint32_t dirs = o + (wide ? 112 : 96);
    for (auto [index, dir] : {std::pair<int, Directory>{kDirExport, exports},
                              {kDirImport, imports},
                              {kDirResource, resources},
                              {kDirDelayImport, delayed},
                              {14, clr}}) {
        put_u32(b, dirs + 8 * index, dir.rva);
        put_u32(b, dirs + 8 * index + 4, dir.size);
    }
    std::copy_n(".data", 5, b.begin() + sectionTable);
    put_u32(b, sectionTable + 8, uint32_t(arena.bytes.size()));
    put_u32(b, sectionTable + 12, Arena::kRva);
    put_u32(b, sectionTable + 16, uint32_t(arena.bytes.size()));
    put_u32(b, sectionTable + 20, kHeadersBytes);
    put_u32(b, sectionTable + 36, module.data.empty() ? 0xE0000060 : 0xC0000040);
    std::copy(arena.bytes.begin(), arena.bytes.end(), b.begin() + kHeadersBytes);
    return b;
}
