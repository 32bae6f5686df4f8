#include "pack_reader.h"

uint32_t read_u32_le(const uint8_t* bytes) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would
    // overflow at << 24. Bytes 0C 02 00 00 give 0x20C, 524.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

static char16_t read_unit(const uint8_t* bytes) {
    return static_cast<char16_t>(bytes[0] | bytes[1] << 8);
}

void copy_name(char16_t* out, const uint8_t* bytes, uint32_t capacity) {
    // Stops at the NUL: the main executable name may end right before the pack does.
    uint32_t i = 0;
    for (; i + 1 < capacity; ++i) {
        out[i] = read_unit(bytes + 2 * i);
        if (out[i] == 0) return;
    }
    // Reached only when the name is cut: capacity 4 leaves three units and this NUL. capacity must
    // be at least 1.
    out[i] = 0;
}

// Units before the first NUL among the first maxUnits, or maxUnits when there is none.
static uint32_t name_units(const uint8_t* bytes, uint32_t maxUnits) {
    uint32_t units = 0;
    while (units < maxUnits && read_unit(bytes + 2 * units) != 0) ++units;
    return units;
}

bool is_bare_file_name(const uint8_t* name, uint32_t units) {
    if (units == 0) return false;
    bool allDots = true;
    for (uint32_t i = 0; i < units; ++i) {
        char16_t unit = read_unit(name + 2 * i);
        if (unit == u'\\' || unit == u'/' || unit == u':') return false;
        if (unit != u'.') allDots = false;
    }
    return !(allDots && units <= 2);
}

bool pack_check(const uint8_t* pack, uint32_t size, PackHeader* header) {
    uint32_t mainUnits = name_units(pack, size / 2);
    if (mainUnits == size / 2) return false;  // no NUL within the pack
    if (!is_bare_file_name(pack, mainUnits)) return false;
    uint32_t offset = 2 * mainUnits + 2;
    if (size - offset < 4) return false;
    header->mainNameBytes = pack;
    header->mainNameUnits = mainUnits;
    header->entryCount = read_u32_le(pack + offset);
    header->firstEntryOffset = offset + 4;

    offset = header->firstEntryOffset;
    for (uint32_t index = 0; index < header->entryCount; ++index) {
        if (size - offset < kEntryHeaderBytes) return false;
        uint32_t compressedSize = read_u32_le(pack + offset);
        const uint8_t* nameField = pack + offset + 4;
        uint32_t units = name_units(nameField, kNameFieldUnits);
        if (units == kNameFieldUnits || !is_bare_file_name(nameField, units)) return false;
        offset += kEntryHeaderBytes;
        if (size - offset < compressedSize) return false;
        offset += compressedSize;
    }
    return offset == size;  // the last entry ends exactly at the end
}

PackEntry pack_entry_at(const uint8_t* pack, uint32_t offset) {
    PackEntry entry;
    entry.offset = offset;
    entry.compressedSize = read_u32_le(pack + offset);
    entry.nameField = pack + offset + 4;
    entry.stream = pack + offset + kEntryHeaderBytes;
    return entry;
}
