#include "pack_reader/pack_reader.h"

uint32_t read_u32_le(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

static char16_t read_unit(const uint8_t* bytes) { return static_cast<char16_t>(bytes[0] | bytes[1] << 8); }

void copy_name(char16_t* out, const uint8_t* bytes, uint32_t capacity) {
    // Stops at the NUL: the main executable name may end right before the pack does.
    uint32_t i = 0;
    for (; i + 1 < capacity; ++i) {
        out[i] = read_unit(bytes + 2 * i);
        if (out[i] == 0) return;
    }
    out[i] = 0;
}

// Units before the first NUL among the first maxUnits, or maxUnits when there is none.
static uint32_t name_units(const uint8_t* bytes, uint32_t maxUnits) {
    uint32_t units = 0;
    while (units < maxUnits && read_unit(bytes + 2 * units) != 0) ++units;
    return units;
}

static PackFault fault(PackFaultKind kind, uint32_t entryIndex, uint32_t offset,
                       FileNameFault nameFault = kFileNameAllowed) {
    PackFault result = {kind, entryIndex, offset, nameFault};
    return result;
}

static PackFault find_header_fault(const uint8_t* pack, uint32_t size, PackHeader* header) {
    uint32_t mainUnits = name_units(pack, size / 2);
    if (mainUnits == size / 2) return fault(kPackMainNameUnterminated, 0, 0);
    FileNameFault nameFault = file_name_fault_le(pack, mainUnits);
    if (nameFault != kFileNameAllowed) return fault(kPackMainNameRefused, 0, 0, nameFault);
    uint32_t countOffset = 2 * mainUnits + 2;
    if (size - countOffset < 4) return fault(kPackCountCut, 0, countOffset);
    header->mainNameBytes = pack;
    header->mainNameUnits = mainUnits;
    header->entryCount = read_u32_le(pack + countOffset);
    header->firstEntryOffset = countOffset + 4;
    return fault(kPackFine, 0, 0);
}

// Checks the entry at *offset and moves *offset past it.
static PackFault find_entry_fault(const uint8_t* pack, uint32_t size, uint32_t index, uint32_t* offset) {
    uint32_t at = *offset;
    if (size - at < kEntryHeaderBytes) return fault(kPackEntryHeaderCut, index, at);
    uint32_t compressedSize = read_u32_le(pack + at);
    const uint8_t* nameField = pack + at + 4;
    uint32_t units = name_units(nameField, kNameFieldUnits);
    if (units == kNameFieldUnits) return fault(kPackEntryNameUnterminated, index, at);
    FileNameFault nameFault = file_name_fault_le(nameField, units);
    if (nameFault != kFileNameAllowed) return fault(kPackEntryNameRefused, index, at, nameFault);
    if (size - at - kEntryHeaderBytes < compressedSize) return fault(kPackEntryStreamCut, index, at);
    *offset = at + kEntryHeaderBytes + compressedSize;
    return fault(kPackFine, index, at);
}

PackFault pack_find_fault(const uint8_t* pack, uint32_t size, PackHeader* header) {
    PackFault found = find_header_fault(pack, size, header);
    if (found.kind != kPackFine) return found;
    uint32_t offset = header->firstEntryOffset;
    bool mainFound = false;
    for (uint32_t index = 0; index < header->entryCount; ++index) {
        uint32_t entryOffset = offset;
        found = find_entry_fault(pack, size, index, &offset);
        if (found.kind != kPackFine) return found;
        const uint8_t* name = pack + entryOffset + 4;
        // The file the launcher starts must be one it wrote.
        if (name_units(name, kNameFieldUnits) == header->mainNameUnits &&
            same_file_name_le(name, header->mainNameBytes, header->mainNameUnits))
            mainFound = true;
    }
    // The last entry ends exactly at the end.
    if (offset != size) return fault(kPackTrailingBytes, header->entryCount, offset);
    if (!mainFound) return fault(kPackMainNotAmongEntries, 0, 0);
    return fault(kPackFine, 0, 0);
}

bool pack_check(const uint8_t* pack, uint32_t size, PackHeader* header) {
    return pack_find_fault(pack, size, header).kind == kPackFine;
}

PackEntry pack_entry_at(const uint8_t* pack, uint32_t offset) {
    PackEntry entry;
    entry.offset = offset;
    entry.compressedSize = read_u32_le(pack + offset);
    entry.nameField = pack + offset + 4;
    entry.stream = pack + offset + kEntryHeaderBytes;
    entry.nameUnits = name_units(entry.nameField, kNameFieldUnits);
    return entry;
}

PackCursor pack_first(const uint8_t* pack, const PackHeader& header) {
    PackCursor cursor = {pack, header.firstEntryOffset, header.entryCount};
    return cursor;
}

bool pack_next(PackCursor* cursor, PackEntry* entry) {
    if (cursor->remaining == 0) return false;
    *entry = pack_entry_at(cursor->pack, cursor->offset);
    cursor->offset += kEntryHeaderBytes + entry->compressedSize;
    --cursor->remaining;
    return true;
}
