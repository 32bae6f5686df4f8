#include "pe/pe_image.h"

#include <string.h>

#include <algorithm>

namespace {

const uint32_t kDosHeaderBytes = 64;
const uint32_t kDosLfanewOffset = 0x3C;

// COFF header field offsets from the header's start (right after "PE\0\0").
const uint32_t kCoffHeaderBytes = 20;
const uint32_t kCoffMachine = 0;
const uint32_t kCoffNumberOfSections = 2;
const uint32_t kCoffSizeOfOptionalHeader = 16;
const uint32_t kCoffCharacteristics = 18;

// Optional header field offsets from its start, PE32 unless named "Plus"; each version is a
// major then a minor 16-bit number, each size pair a reserve then a commit 32-bit number.
const uint32_t kOptImageBase = 28;
const uint32_t kOptImageBasePlus = 24;  // 64-bit in PE32+
const uint32_t kOptSectionAlignment = 32;
const uint32_t kOptFileAlignment = 36;
const uint32_t kOptOsVersion = 40;
const uint32_t kOptImageVersion = 44;
const uint32_t kOptSubsystemVersion = 48;
const uint32_t kOptSizeOfHeaders = 60;
const uint32_t kOptSubsystem = 68;  // the same in PE32+
const uint32_t kOptDllCharacteristics = 70;
const uint32_t kOptStackSizes = 72;
const uint32_t kOptHeapSizes = 80;
const uint32_t kOptDirectoriesStart = 96;       // PE32: the fixed fields before the data directories
const uint32_t kOptDirectoriesStartPlus = 112;  // PE32+
// NumberOfRvaAndSizes is the last fixed field, in either width.
const uint32_t kNumberOfRvaAndSizesBytes = 4;
const uint32_t kMaxDirectories = 16;

const uint32_t kSectionHeaderBytes = 40;
const uint32_t kSecNameBytes = 8;  // padded with NULs, no NUL when all 8 are used

const uint32_t kMinFileAlignment = 0x200;
const uint32_t kMaxFileAlignment = 0x10000;

// A power of two has a single bit set, so clearing its lowest set bit leaves 0: 0x200 & 0x1FF is
// 0, but 0x300 & 0x2FF is 0x200.
bool power_of_two(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The rewrite pads with these, so a crafted value would make the output huge.
void check_alignments(const OptionalHeader32& o) {
    if (!power_of_two(o.fileAlignment) || o.fileAlignment < kMinFileAlignment || o.fileAlignment > kMaxFileAlignment)
        throw PeError("FileAlignment " + hex(o.fileAlignment) + " is out of range: it must be a power of two from " +
                      hex(kMinFileAlignment) + " to " + hex(kMaxFileAlignment));
    if (!power_of_two(o.sectionAlignment) || o.sectionAlignment < o.fileAlignment)
        throw PeError("SectionAlignment " + hex(o.sectionAlignment) +
                      " is out of range: it must be a power of two, at least FileAlignment (" + hex(o.fileAlignment) +
                      ")");
}

// parse_pe's words for what read_pe_headers found wrong.
void refuse_fault(PeHeaderFault fault) {
    switch (fault) {
        case PeHeaderFault::None: return;
        case PeHeaderFault::NoMz: throw PeError("not a Windows executable: it does not begin with \"MZ\"");
        case PeHeaderFault::DosHeaderCut:
            throw PeError("the DOS header lies past the end of the file (cut short or malformed)");
        case PeHeaderFault::PeHeaderCut:
            throw PeError("the PE header lies past the end of the file (cut short or malformed)");
        case PeHeaderFault::NoPeSignature:
            throw PeError("not a PE image: no \"PE\" signature where the DOS header points");
        case PeHeaderFault::OptionalHeaderCut:
            throw PeError("the optional header lies past the end of the file (cut short or malformed)");
        // Not refused here: read_optional_header and read_pe_layout each test the magic themselves
        // and name the formats they accept.
        case PeHeaderFault::UnknownMagic: break;
    }
}

std::vector<DataDirectory> read_directories(const Bytes& b, uint64_t at, uint32_t count) {
    std::vector<DataDirectory> directories;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t entry = at + uint64_t(kDataDirectoryBytes) * i;
        directories.push_back({get_u32(b, entry, "a data directory"), get_u32(b, entry + 4, "a data directory")});
    }
    return directories;
}

void read_optional_header(PeImage& image, uint64_t at, uint16_t declaredSize) {
    const Bytes& b = image.bytes;
    uint16_t magic = get_u16(b, at, "the optional header");
    if (magic == kOptionalMagicPe32Plus) throw PeError("a 64-bit (PE32+) image; only 32-bit (PE32) images are handled");
    if (magic != kOptionalMagicPe32)
        throw PeError("unknown optional header magic " + std::to_string(magic) + "; expected PE32 (0x10B)");
    if (declaredSize < kOptDirectoriesStart) throw PeError("the optional header is shorter than a PE32 header needs");
    require_fits(b, at, declaredSize, "the optional header");

    OptionalHeader32& o = image.optional;
    o.magic = magic;
    o.sizeOfInitializedData = get_u32(b, at + kOptSizeOfInitializedData, "SizeOfInitializedData");
    o.imageBase = get_u32(b, at + kOptImageBase, "ImageBase");
    o.sectionAlignment = get_u32(b, at + kOptSectionAlignment, "SectionAlignment");
    o.fileAlignment = get_u32(b, at + kOptFileAlignment, "FileAlignment");
    o.majorOsVersion = get_u16(b, at + kOptOsVersion, "the OS version");
    o.minorOsVersion = get_u16(b, at + kOptOsVersion + 2, "the OS version");
    o.majorImageVersion = get_u16(b, at + kOptImageVersion, "the image version");
    o.minorImageVersion = get_u16(b, at + kOptImageVersion + 2, "the image version");
    o.majorSubsystemVersion = get_u16(b, at + kOptSubsystemVersion, "the subsystem version");
    o.minorSubsystemVersion = get_u16(b, at + kOptSubsystemVersion + 2, "the subsystem version");
    o.sizeOfImage = get_u32(b, at + kOptSizeOfImage, "SizeOfImage");
    o.sizeOfHeaders = get_u32(b, at + kOptSizeOfHeaders, "SizeOfHeaders");
    o.checkSum = get_u32(b, at + kOptCheckSum, "CheckSum");
    o.subsystem = get_u16(b, at + kOptSubsystem, "Subsystem");
    o.dllCharacteristics = get_u16(b, at + kOptDllCharacteristics, "DllCharacteristics");
    o.stackReserve = get_u32(b, at + kOptStackSizes, "the stack sizes");
    o.stackCommit = get_u32(b, at + kOptStackSizes + 4, "the stack sizes");
    o.heapReserve = get_u32(b, at + kOptHeapSizes, "the heap sizes");
    o.heapCommit = get_u32(b, at + kOptHeapSizes + 4, "the heap sizes");
    check_alignments(o);
    if (o.sizeOfHeaders > b.size())
        throw PeError("SizeOfHeaders " + hex(o.sizeOfHeaders) + " lies past the end of the file (cut short?)");

    uint32_t count = get_u32(b, at + kOptDirectoriesStart - kNumberOfRvaAndSizesBytes, "NumberOfRvaAndSizes");
    if (count > kMaxDirectories || kOptDirectoriesStart + kDataDirectoryBytes * count > declaredSize)
        throw PeError("the optional header declares " + std::to_string(count) +
                      " data directories, more than it holds");
    image.directoriesOffset = at + kOptDirectoriesStart;
    image.directories = read_directories(b, image.directoriesOffset, count);
}

Section read_section(const Bytes& b, uint64_t at) {
    require_fits(b, at, kSectionHeaderBytes, "the section table");
    Section s;
    const char* name = reinterpret_cast<const char*>(&b[at]);
    s.name.assign(name, strnlen(name, kSecNameBytes));
    s.virtualSize = get_u32(b, at + kSecVirtualSize, "a section header");
    s.virtualAddress = get_u32(b, at + kSecVirtualAddress, "a section header");
    s.sizeOfRawData = get_u32(b, at + kSecSizeOfRawData, "a section header");
    s.pointerToRawData = get_u32(b, at + kSecPointerToRawData, "a section header");
    s.characteristics = get_u32(b, at + kSecCharacteristics, "a section header");
    s.headerOffset = at;
    if (s.sizeOfRawData != 0 && !fits(s.pointerToRawData, s.sizeOfRawData, b.size()))
        throw PeError("section " + s.name + "'s raw data lies past the end of the file (cut short?)");
    if (uint64_t(s.virtualAddress) + std::max(s.virtualSize, s.sizeOfRawData) > 0xFFFFFFFFu)
        throw PeError("section " + s.name + " reaches past the 4 GiB address space of a 32-bit image");
    return s;
}

}  // namespace

PeHeaders read_pe_headers(const Bytes& bytes) {
    PeHeaders h;
    if (bytes.size() >= 2 && (bytes[0] != 'M' || bytes[1] != 'Z')) h.fault = PeHeaderFault::NoMz;
    if (bytes.size() < 2) h.fault = PeHeaderFault::NoMz;
    if (h.fault == PeHeaderFault::None && !fits(0, kDosHeaderBytes, bytes.size()))
        h.fault = PeHeaderFault::DosHeaderCut;
    if (h.fault != PeHeaderFault::None) return h;
    uint32_t peOffset = le32_at(&bytes[kDosLfanewOffset]);
    if (!fits(peOffset, 4 + kCoffHeaderBytes, bytes.size())) {
        h.fault = PeHeaderFault::PeHeaderCut;
        return h;
    }
    if (memcmp(&bytes[peOffset], "PE\0\0", 4) != 0) {
        h.fault = PeHeaderFault::NoPeSignature;
        return h;
    }
    h.coffOffset = peOffset + 4;
    h.machine = le16_at(&bytes[h.coffOffset + kCoffMachine]);
    h.sectionCount = le16_at(&bytes[h.coffOffset + kCoffNumberOfSections]);
    h.optionalHeaderSize = le16_at(&bytes[h.coffOffset + kCoffSizeOfOptionalHeader]);
    h.characteristics = le16_at(&bytes[h.coffOffset + kCoffCharacteristics]);
    uint64_t optional = h.coffOffset + kCoffHeaderBytes;
    if (!fits(optional, 2, bytes.size())) {
        h.fault = PeHeaderFault::OptionalHeaderCut;
        return h;
    }
    h.magic = le16_at(&bytes[optional]);
    if (h.magic != kOptionalMagicPe32 && h.magic != kOptionalMagicPe32Plus) h.fault = PeHeaderFault::UnknownMagic;
    if (fits(optional + kOptSubsystem, 2, bytes.size())) h.subsystem = le16_at(&bytes[optional + kOptSubsystem]);
    return h;
}

PeImage parse_pe(Bytes bytes) {
    PeImage image;
    image.bytes = std::move(bytes);
    // From here on the bytes are reached through image, because the parameter has been moved from.
    const Bytes& b = image.bytes;
    PeHeaders headers = read_pe_headers(b);
    refuse_fault(headers.fault);
    uint64_t coff = headers.coffOffset;
    image.machine = headers.machine;
    uint16_t sectionCount = headers.sectionCount;
    uint16_t optionalSize = headers.optionalHeaderSize;
    image.characteristics = headers.characteristics;

    image.optionalHeaderOffset = coff + kCoffHeaderBytes;
    read_optional_header(image, image.optionalHeaderOffset, optionalSize);

    // The section table starts where the declared optional header ends, which need not be right
    // after the last directory.
    uint64_t table = image.optionalHeaderOffset + optionalSize;
    for (uint16_t i = 0; i < sectionCount; ++i)
        image.sections.push_back(read_section(b, table + uint64_t(kSectionHeaderBytes) * i));
    return image;
}

PeLayout read_pe_layout(const Bytes& bytes) {
    PeHeaders headers = read_pe_headers(bytes);
    refuse_fault(headers.fault);
    if (headers.fault == PeHeaderFault::UnknownMagic)
        throw PeError("unknown optional header magic " + hex(headers.magic, 4) + "; expected PE32 or PE32+");
    PeLayout layout;
    layout.magic = headers.magic;
    bool wide = headers.magic == kOptionalMagicPe32Plus;
    uint64_t optional = headers.coffOffset + kCoffHeaderBytes;
    uint32_t directoriesStart = wide ? kOptDirectoriesStartPlus : kOptDirectoriesStart;
    if (headers.optionalHeaderSize < directoriesStart)
        throw PeError("the optional header is shorter than its fixed fields");
    require_fits(bytes, optional, headers.optionalHeaderSize, "the optional header");
    layout.imageBase = wide ? le32_at(&bytes[optional + kOptImageBasePlus]) |
                                  uint64_t(le32_at(&bytes[optional + kOptImageBasePlus + 4])) << 32
                            : le32_at(&bytes[optional + kOptImageBase]);
    uint32_t count = get_u32(bytes, optional + directoriesStart - kNumberOfRvaAndSizesBytes, "NumberOfRvaAndSizes");
    if (count > kMaxDirectories || directoriesStart + kDataDirectoryBytes * count > headers.optionalHeaderSize)
        throw PeError("the optional header declares " + std::to_string(count) +
                      " data directories, more than it holds");
    layout.directories = read_directories(bytes, optional + directoriesStart, count);
    uint64_t table = optional + headers.optionalHeaderSize;
    for (uint16_t i = 0; i < headers.sectionCount; ++i)
        layout.sections.push_back(read_section(bytes, table + uint64_t(kSectionHeaderBytes) * i));
    return layout;
}

// An index beyond the declared directories gives {0, 0}, the same as an empty directory, so a
// caller needs one test for both.
DataDirectory directory(const PeImage& image, int index) {
    if (index < 0 || size_t(index) >= image.directories.size()) return {0, 0};
    return image.directories[index];
}

// In the security directory the field called rva is a file offset, since certificates aren't
// mapped into memory, so it is returned without rva_to_offset. The range isn't compared with the
// file size here, and it is {0, 0} when there is no such directory.
FileRange certificate_table(const PeImage& image) {
    DataDirectory d = directory(image, kDirSecurity);
    return {d.rva, d.size};
}

// The first section that covers rva wins. The result points into sections, so it holds only while
// that vector is unchanged; it is nullptr when no section covers rva.
const Section* section_at_rva(const std::vector<Section>& sections, uint32_t rva) {
    for (const Section& s : sections) {
        // A virtual size of 0 would cover nothing, so the raw size stands in for it.
        uint32_t span = s.virtualSize ? s.virtualSize : s.sizeOfRawData;
        if (rva >= s.virtualAddress && rva - s.virtualAddress < span) return &s;
    }
    return nullptr;
}

std::string text_at_rva(const Bytes& bytes, const std::vector<Section>& sections, uint32_t rva, const char* what,
                        size_t maxBytes) {
    const Section* s = section_at_rva(sections, rva);
    if (!s || rva - s->virtualAddress >= s->sizeOfRawData)
        throw PeError(std::string(what) + "'s name lies outside the sections");
    uint64_t at = s->pointerToRawData + uint64_t(rva - s->virtualAddress);
    uint64_t end = uint64_t(s->pointerToRawData) + s->sizeOfRawData;
    std::string out;
    for (; at < end && bytes[at] != 0; ++at) {
        if (out.size() == maxBytes)
            throw PeError(std::string(what) + "'s name is longer than " + std::to_string(maxBytes) + " bytes");
        out += char(bytes[at]);
    }
    if (at == end) throw PeError(std::string(what) + "'s name runs past its section");
    return out;
}

uint64_t rva_to_offset(const std::vector<Section>& sections, uint32_t rva, uint32_t length, const char* what) {
    const Section* s = section_at_rva(sections, rva);
    uint64_t inSection = s ? uint64_t(rva) - s->virtualAddress : 0;
    // An address can lie in a section and still have no bytes in the file, when the virtual size
    // is larger than the raw size. With a section at 0x1000, raw size 0x200 and raw pointer 0x400,
    // 4 bytes at 0x1010 give offset 0x410, but 4 bytes at 0x11FE would end at 0x202 within the
    // section and are refused.
    if (!s || !fits(inSection, length, s->sizeOfRawData))
        throw PeError(std::string(what) + " lies outside the raw data of every section");
    return s->pointerToRawData + inSection;
}

// The four bytes of the checksum field count as zeros, so the result is the same before and after
// a checksum is stored there.
uint32_t pe_checksum(const Bytes& bytes, uint64_t checksumOffset) {
    auto byte_at = [&](uint64_t i) -> uint32_t {
        bool inField = i >= checksumOffset && i < checksumOffset + 4;
        // Reading past the end gives 0, which fills up the last 16-bit word of a file with an odd
        // size.
        return i < bytes.size() && !inField ? bytes[i] : 0;
    };
    uint64_t sum = 0;
    for (uint64_t i = 0; i < bytes.size(); i += 2) {
        sum += byte_at(i) | byte_at(i + 1) << 8;
        // Adds the carry back into the low 16 bits: 0xFFFF + 2 is 0x10001 and becomes 2. The sum
        // so stays within 16 bits from one word to the next.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    // The file size is added to the folded sum in full, so the result can be wider than 16 bits.
    return uint32_t(sum) + uint32_t(bytes.size());
}
