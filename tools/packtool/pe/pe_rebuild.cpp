#include "pe/pe_rebuild.h"

#include <algorithm>

namespace {

uint64_t raw_end(const Section& s) { return uint64_t(s.pointerToRawData) + s.sizeOfRawData; }

// Either size can be the larger: raw data is padded to the file alignment, while memory may have a
// zero-filled tail. With a virtual size of 0x1234 and 0x1400 raw bytes, the section is taken to
// end 0x1400 after its start.
uint64_t virtual_end(const Section& s) { return uint64_t(s.virtualAddress) + std::max(s.virtualSize, s.sizeOfRawData); }

size_t find_resource_section(const PeImage& image) {
    for (size_t i = 0; i < image.sections.size(); ++i)
        if (image.sections[i].name == ".rsrc") return i;
    throw PeError("the image has no .rsrc section to rewrite (link it with its icon and manifest)");
}

// .rsrc and what follows it are rewritten; everything before them must stay where it is.
void check_layout(const PeImage& image, size_t rsrc) {
    const Section& r = image.sections[rsrc];
    // build_resource_section puts the root table at offset 0, and the rebuild updates the
    // directory's size but not its RVA, so the two must already coincide.
    if (directory(image, kDirResource).rva != r.virtualAddress)
        throw PeError("the resource directory does not start the .rsrc section");
    if (certificate_table(image).size != 0)
        throw PeError(
            "the image is signed (it has a certificate table); embed into the unsigned linked file and sign "
            "afterwards");
    // Both halves of the test matter: the name admits .reloc, and the index admits just one
    // section after .rsrc.
    for (size_t i = rsrc + 1; i < image.sections.size(); ++i)
        if (image.sections[i].name != ".reloc" || i != rsrc + 1)
            throw PeError("section " + image.sections[i].name + " follows .rsrc; only .reloc may follow it");
    // The rebuild copies the file up to this offset and then patches header fields in the copy, so
    // the headers must lie wholly within that part.
    if (r.sizeOfRawData == 0 || r.pointerToRawData < image.optional.sizeOfHeaders)
        throw PeError("the .rsrc section has no raw data of its own after the headers");
    // Becomes the end of the last byte that the headers or a section account for. Data beyond it
    // would be lost, since the rebuild copies nothing but sections and what precedes .rsrc.
    uint64_t fileEnd = image.optional.sizeOfHeaders;
    for (size_t i = 0; i < image.sections.size(); ++i) {
        const Section& s = image.sections[i];
        // A section without raw data has no place in the file: its PointerToRawData may be anything.
        bool inFile = s.sizeOfRawData != 0;
        if (i < rsrc && ((inFile && raw_end(s) > r.pointerToRawData) || virtual_end(s) > r.virtualAddress))
            throw PeError("section " + s.name + " lies behind .rsrc in the file or in memory");
        if (i > rsrc && ((inFile && s.pointerToRawData < raw_end(r)) || s.virtualAddress < virtual_end(r)))
            throw PeError("section " + s.name + " lies before .rsrc in the file or in memory");
        if (inFile) fileEnd = std::max(fileEnd, raw_end(s));
    }
    if (image.bytes.size() > fileEnd)
        throw PeError("the file holds data after its last section; only a plain linked image can be rewritten");
}

void put_section_placement(Bytes& out, const Section& s) {
    put_u32(out, s.headerOffset + kSecVirtualSize, s.virtualSize);
    put_u32(out, s.headerOffset + kSecVirtualAddress, s.virtualAddress);
    put_u32(out, s.headerOffset + kSecSizeOfRawData, s.sizeOfRawData);
    put_u32(out, s.headerOffset + kSecPointerToRawData, s.pointerToRawData);
}

// Data directories that pointed into a moved section (the base relocations) move with it.
void move_directories(Bytes& out, const PeImage& image, const Section& before, const Section& after) {
    for (size_t i = 0; i < image.directories.size(); ++i) {
        const DataDirectory& d = image.directories[i];
        bool inside = d.rva >= before.virtualAddress &&
                      d.rva - before.virtualAddress < virtual_end(before) - before.virtualAddress;
        if (i == kDirSecurity || !inside) continue;
        put_u32(out, image.directoriesOffset + kDataDirectoryBytes * i,
                d.rva - before.virtualAddress + after.virtualAddress);
    }
}

const uint64_t kLast32BitAddress = 0xFFFFFFFF;

// Room left past the grown .rsrc, in the file and in memory, for what the rewrite places behind
// it: .reloc, moved, and the padding to each section's alignment. A linked launcher's .reloc is a
// few KiB, so resources that leave less than 16 MiB are what makes an image too large, and they
// are refused by that name before .rsrc's sizes are stored in its 32-bit fields. Every end is
// still checked exactly as it is placed (require_32_bit), for a larger section after .rsrc.
const uint64_t kRoomAfterResources = uint64_t(1) << 24;

// A PE32 image's file offsets, RVAs and sizes are 32-bit: a layout that would reach past them
// can't be written (the fields would wrap).
void require_32_bit(uint64_t end, const std::string& what) {
    if (end > kLast32BitAddress)
        throw PeError(what + " would end at " + std::to_string(end) +
                      ", past the 32-bit address space of a PE32 image (4 GiB): the rewrite can't place it after the "
                      "grown .rsrc");
}

}  // namespace

Bytes rebuild_with_resources(const PeImage& image, const std::vector<Resource>& resources) {
    size_t rsrcIndex = find_resource_section(image);
    check_layout(image, rsrcIndex);
    const OptionalHeader32& opt = image.optional;
    const Section& oldRsrc = image.sections[rsrcIndex];

    Bytes contents = build_resource_section(resources, oldRsrc.virtualAddress);
    Section rsrc = oldRsrc;
    rsrc.virtualSize = uint32_t(contents.size());
    uint64_t rawSize = align_up(contents.size(), opt.fileAlignment);
    if (uint64_t(rsrc.pointerToRawData) + rawSize + kRoomAfterResources > kLast32BitAddress ||
        uint64_t(rsrc.virtualAddress) + rawSize + kRoomAfterResources > kLast32BitAddress)
        throw PeError("the resources are too large for a 32-bit image");
    rsrc.sizeOfRawData = uint32_t(rawSize);

    Bytes out(image.bytes.begin(), image.bytes.begin() + oldRsrc.pointerToRawData);
    out.insert(out.end(), contents.begin(), contents.end());
    out.resize(out.size() + (rawSize - contents.size()));
    put_section_placement(out, rsrc);

    uint64_t nextRaw = raw_end(rsrc);
    uint64_t nextVirtual = align_up(uint64_t(rsrc.virtualAddress) + rsrc.virtualSize, opt.sectionAlignment);
    uint64_t imageEnd = nextVirtual;
    require_32_bit(nextRaw, "the .rsrc section's raw data");
    require_32_bit(virtual_end(rsrc), "the .rsrc section");
    for (size_t i = rsrcIndex + 1; i < image.sections.size(); ++i) {
        const Section& before = image.sections[i];
        Section after = before;
        require_32_bit(nextVirtual, "section " + before.name + "'s start");
        require_32_bit(nextRaw + before.sizeOfRawData, "section " + before.name + "'s raw data");
        require_32_bit(nextVirtual + std::max(before.virtualSize, before.sizeOfRawData), "section " + before.name);
        after.virtualAddress = uint32_t(nextVirtual);
        after.pointerToRawData = before.sizeOfRawData ? uint32_t(nextRaw) : 0;
        if (before.sizeOfRawData != 0)  // an empty section's PointerToRawData may be anything
            out.insert(out.end(), image.bytes.begin() + before.pointerToRawData, image.bytes.begin() + raw_end(before));
        put_section_placement(out, after);
        move_directories(out, image, before, after);
        nextRaw += after.sizeOfRawData;
        nextVirtual = imageEnd = align_up(virtual_end(after), opt.sectionAlignment);
    }

    require_32_bit(imageEnd, "the image (SizeOfImage)");
    require_32_bit(uint64_t(opt.imageBase) + imageEnd, "the image in memory (ImageBase + SizeOfImage)");
    uint64_t initializedData = uint64_t(opt.sizeOfInitializedData) + rsrc.sizeOfRawData;
    if (rsrc.characteristics & kScnInitializedData)
        require_32_bit(initializedData - std::min<uint64_t>(oldRsrc.sizeOfRawData, initializedData),
                       "SizeOfInitializedData");
    put_u32(out, image.directoriesOffset + kDataDirectoryBytes * kDirResource + 4, rsrc.virtualSize);  // its size
    put_u32(out, image.optionalHeaderOffset + kOptSizeOfImage, uint32_t(imageEnd));
    if (rsrc.characteristics & kScnInitializedData)
        put_u32(out, image.optionalHeaderOffset + kOptSizeOfInitializedData,
                opt.sizeOfInitializedData - oldRsrc.sizeOfRawData + rsrc.sizeOfRawData);
    put_u32(out, checksum_offset(image), pe_checksum(out, checksum_offset(image)));
    return out;
}
