// A PE32 image as the release tools see it: the file's bytes plus the header fields, data
// directories and section table parsed from them, with the file offset of every field that the
// tools rewrite.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "pe/pe_bytes.h"

const uint16_t kMachineI386 = 0x014C;   // x86
const uint16_t kMachineAmd64 = 0x8664;  // x64
const uint16_t kOptionalMagicPe32 = 0x010B;
const uint16_t kOptionalMagicPe32Plus = 0x020B;

enum DataDirectoryIndex {
    kDirExport = 0,
    kDirImport = 1,
    kDirResource = 2,
    kDirSecurity = 4,
    kDirBaseReloc = 5,
    kDirDebug = 6,
    kDirTls = 9,
    kDirLoadConfig = 10,
    kDirDelayImport = 13,
};

const uint32_t kScnInitializedData = 0x00000040;

// The bytes of one entry of the data directories: an RVA, then a size.
const uint32_t kDataDirectoryBytes = 8;

// Where a data directory lies in memory. The security directory (the certificate table) is
// the exception: read it with certificate_table().
struct DataDirectory {
    uint32_t rva;
    uint32_t size;
};

struct FileRange {
    uint32_t offset;
    uint32_t size;
};

struct Section {
    std::string name;  // up to 8 characters, without the padding NULs
    uint32_t virtualSize;
    uint32_t virtualAddress;
    uint32_t sizeOfRawData;
    uint32_t pointerToRawData;
    uint32_t characteristics;
    uint64_t headerOffset;  // of this section's 40-byte entry in the section table
};

// The optional header fields that the tools check or rewrite.
struct OptionalHeader32 {
    uint16_t magic;
    uint32_t sizeOfInitializedData;
    uint32_t imageBase;
    uint32_t sectionAlignment;
    uint32_t fileAlignment;
    uint16_t majorOsVersion, minorOsVersion;
    uint16_t majorImageVersion, minorImageVersion;
    uint16_t majorSubsystemVersion, minorSubsystemVersion;
    uint32_t sizeOfImage;
    uint32_t sizeOfHeaders;
    uint32_t checkSum;
    uint16_t subsystem;
    uint16_t dllCharacteristics;
    uint32_t stackReserve, stackCommit;
    uint32_t heapReserve, heapCommit;
};

struct PeImage {
    Bytes bytes;
    uint16_t machine;
    uint16_t characteristics;
    OptionalHeader32 optional;
    std::vector<DataDirectory> directories;  // NumberOfRvaAndSizes entries, at most 16
    std::vector<Section> sections;
    // File offsets of the rewritten fields and tables.
    uint64_t optionalHeaderOffset;
    uint64_t directoriesOffset;
};

// The headers that PE32 and PE32+ images share, read without trusting the file: enough to tell
// what a file is (a program or a library, for which processor), whichever its width.
enum class PeHeaderFault {
    None,
    DosHeaderCut,       // shorter than the 64-byte MS-DOS header
    NoMz,               // does not begin with "MZ"
    PeHeaderCut,        // the file ends before the PE signature and COFF header
    NoPeSignature,      // no "PE\0\0" where the MS-DOS header points
    OptionalHeaderCut,  // the file ends before the optional header's magic
    UnknownMagic,       // the optional header is neither PE32 nor PE32+
};

struct PeHeaders {
    PeHeaderFault fault = PeHeaderFault::None;
    uint64_t coffOffset = 0;  // of the COFF header, right after the signature
    uint16_t machine = 0, sectionCount = 0, optionalHeaderSize = 0, characteristics = 0;
    uint16_t magic = 0;                 // kOptionalMagicPe32 or kOptionalMagicPe32Plus
    std::optional<uint16_t> subsystem;  // at the same offset in both; unset when cut off
};

PeHeaders read_pe_headers(const Bytes& bytes);

// Optional header field offsets from the optional header's start (PE32) that the rewrite writes.
const uint32_t kOptSizeOfInitializedData = 8;
const uint32_t kOptSizeOfImage = 56;
const uint32_t kOptCheckSum = 64;

// Section header field offsets from the start of a section's entry in the section table.
const uint32_t kSecVirtualSize = 8;
const uint32_t kSecVirtualAddress = 12;
const uint32_t kSecSizeOfRawData = 16;
const uint32_t kSecPointerToRawData = 20;
const uint32_t kSecCharacteristics = 36;

// Parses bytes as a PE32 image. Throws PeError naming what is wrong: no "MZ", no PE signature,
// a PE32+ or other optional header, a header or table cut short, a FileAlignment other than a
// power of two from 0x200 to 0x10000, a SectionAlignment below it or not a power of two,
// SizeOfHeaders past the end, a section whose raw data lies outside the file or whose virtual
// range passes 4 GiB.
PeImage parse_pe(Bytes bytes);

// The data directory at index, or {0, 0} when the header has fewer entries.
DataDirectory directory(const PeImage& image, int index);

// The certificate table's place in the file: its directory holds a file offset, not an RVA.
// {0, 0} for an unsigned image.
FileRange certificate_table(const PeImage& image);

// The section whose virtual range holds rva, or nullptr.
const Section* section_at_rva(const std::vector<Section>& sections, uint32_t rva);
inline const Section* section_at_rva(const PeImage& image, uint32_t rva) { return section_at_rva(image.sections, rva); }

// The NUL-terminated text at rva, which must end inside its section's raw data within maxBytes;
// throws PeError naming what ("an export") otherwise.
std::string text_at_rva(const Bytes& bytes, const std::vector<Section>& sections, uint32_t rva, const char* what,
                        size_t maxBytes);

// The file offset of length bytes at rva; throws PeError when they are not all inside one
// section's raw data.
uint64_t rva_to_offset(const std::vector<Section>& sections, uint32_t rva, uint32_t length, const char* what);
inline uint64_t rva_to_offset(const PeImage& image, uint32_t rva, uint32_t length, const char* what) {
    return rva_to_offset(image.sections, rva, length, what);
}

// What reading a table of a PE32 or a PE32+ image needs: where things are in memory and in the
// file. Unlike parse_pe it takes either width and checks no alignment, as it rewrites nothing.
struct PeLayout {
    uint16_t magic = 0;      // kOptionalMagicPe32 or kOptionalMagicPe32Plus
    uint64_t imageBase = 0;  // 64-bit in PE32+
    std::vector<DataDirectory> directories;
    std::vector<Section> sections;
};

// Throws PeError for what parse_pe refuses in the headers, the directory count and the
// section table (a PE32+ image excepted).
PeLayout read_pe_layout(const Bytes& bytes);
inline DataDirectory directory(const PeLayout& layout, int index) {
    return index >= 0 && size_t(index) < layout.directories.size() ? layout.directories[index] : DataDirectory{0, 0};
}

// The header checksum of bytes as Windows computes it: the 16-bit words of the file summed with
// the carries folded back in, the checksum field itself counted as zero, plus the file length.
uint32_t pe_checksum(const Bytes& bytes, uint64_t checksumOffset);

// Where the image's checksum field lies.
inline uint64_t checksum_offset(const PeImage& image) { return image.optionalHeaderOffset + kOptCheckSum; }
