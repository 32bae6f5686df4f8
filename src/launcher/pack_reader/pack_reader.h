// The pack format, read in place: the main executable name, the entry count, then the entries
// back to back, each a 32-bit compressed size, a 260-unit name field and a zlib stream. Integers
// are unsigned 32-bit little-endian and names UTF-16LE; fields may begin at any byte offset.
//
// Every rule of a valid pack lives here, for the launcher and the release tools alike.
#pragma once

#include <stdint.h>

#include "pack_reader/file_names.h"

const uint32_t kNameFieldUnits = 260;
// 16 MiB: the launcher inflates each entry into one buffer of this size, so it bounds every
// entry's inflated size.
const uint32_t kExtractionBufferBytes = 0x1000000;
const uint32_t kEntryHeaderBytes = 4 + 2 * kNameFieldUnits;  // 524: size and name field

struct PackEntry {
    uint32_t offset;           // of the entry's first byte in the pack
    uint32_t compressedSize;   // C: the zlib stream's length
    const uint8_t* stream;     // C bytes
    const uint8_t* nameField;  // 520 bytes, the name first
    uint32_t nameUnits;        // before the name's NUL
};

struct PackHeader {
    const uint8_t* mainNameBytes;  // the main executable name, UTF-16LE, NUL-terminated
    uint32_t mainNameUnits;        // L, without the NUL
    uint32_t entryCount;
    uint32_t firstEntryOffset;  // 2L + 6
};

enum PackFaultKind {
    kPackFine,
    kPackMainNameUnterminated,   // no NUL before the pack ends
    kPackMainNameRefused,        // breaks a file-name rule (nameFault says which)
    kPackCountCut,               // the pack ends inside the entry count
    kPackEntryHeaderCut,         // the pack ends inside an entry's size or name field
    kPackEntryNameUnterminated,  // no NUL within the 260-unit field
    kPackEntryNameRefused,       // breaks a file-name rule (nameFault says which)
    kPackEntryStreamCut,         // the compressed size runs past the end of the pack
    kPackTrailingBytes,          // bytes follow the last entry (or the count is too small)
    kPackMainNotAmongEntries,    // no entry bears the main executable's name
};

// What is wrong with a pack and where: the entry's index and offset (for the header's faults, 0
// and the offset of the field at fault).
struct PackFault {
    PackFaultKind kind;
    uint32_t entryIndex;
    uint32_t offset;
    FileNameFault nameFault;
};

// Walks the entries of a pack whose structure is known good, in stored order.
struct PackCursor {
    const uint8_t* pack;
    uint32_t offset;     // of the next entry
    uint32_t remaining;  // entries still to come
};

uint32_t read_u32_le(const uint8_t* bytes);

// Copies a NUL-terminated UTF-16LE name into out (capacity units, NUL included), reading no
// further than its NUL; a longer name is cut.
void copy_name(char16_t* out, const uint8_t* bytes, uint32_t capacity);

// The first fault of a pack of size bytes, reading nothing outside them; kind kPackFine when
// there is none, and header then holds the header's fields.
PackFault pack_find_fault(const uint8_t* pack, uint32_t size, PackHeader* header);

// Whether the pack has no fault.
bool pack_check(const uint8_t* pack, uint32_t size, PackHeader* header);

PackCursor pack_first(const uint8_t* pack, const PackHeader& header);
// The next entry into *entry; false when there are no more.
bool pack_next(PackCursor* cursor, PackEntry* entry);

// The entry at offset, in a pack that pack_check accepted.
PackEntry pack_entry_at(const uint8_t* pack, uint32_t offset);
