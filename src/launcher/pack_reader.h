// Reading a pack: the main executable name, the entry count, then the entries back to back,
// each a 32-bit compressed size, a 260-unit name field and a zlib stream. Integers are unsigned
// 32-bit little-endian and names UTF-16LE; fields may begin at any byte offset.
#pragma once

#include <stdint.h>

const uint32_t kNameFieldUnits = 260;
// 16 MiB: the launcher inflates each entry into one buffer of this size, so it bounds every
// entry's inflated size.
const uint32_t kExtractionBufferBytes = 0x1000000;
const uint32_t kEntryHeaderBytes = 4 + 2 * kNameFieldUnits;  // 524: size and name field

struct PackEntry {
    uint32_t offset;          // of the entry's first byte in the pack
    uint32_t compressedSize;  // C: the zlib stream's length
    const uint8_t* stream;    // C bytes
    const uint8_t* nameField; // 520 bytes, the name first
};

struct PackHeader {
    const uint8_t* mainNameBytes;  // the main executable name, UTF-16LE, NUL-terminated
    uint32_t mainNameUnits;        // L, without the NUL
    uint32_t entryCount;
    uint32_t firstEntryOffset;     // 2L + 6
};

uint32_t read_u32_le(const uint8_t* bytes);

// Copies a NUL-terminated UTF-16LE name into out (capacity units, NUL included), reading no
// further than its NUL; a longer name is cut.
void copy_name(char16_t* out, const uint8_t* bytes, uint32_t capacity);

// Refuses a pack that doesn't keep the format within size bytes: a header or entry cut short,
// a name without its NUL, an entry count other than the entries present, an entry running past
// the end, a name that isn't a bare file name. Reads nothing outside the size bytes.
bool pack_check(const uint8_t* pack, uint32_t size, PackHeader* header);

// The entry at offset, in a pack that pack_check accepted.
PackEntry pack_entry_at(const uint8_t* pack, uint32_t offset);

// Whether name (UTF-16LE, length units) is usable as a file name inside one folder: not empty,
// not "." or "..", and free of the backslash, the slash and the colon.
bool is_bare_file_name(const uint8_t* name, uint32_t units);
