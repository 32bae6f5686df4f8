#include "tests/pe/crafted_images.h"

#include <zlib.h>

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
