/*
 * Finds the first place where a pack's bytes break the layout and describes it in words.
 * explain_pack_fault walks the bytes once: explain_header covers the main name and the room for
 * the entry count, then explain_entry takes one entry a call. They share offset, which moves past
 * what has been checked but never beyond size, so that size - offset can't wrap. An empty string
 * means no fault was found.
 */
#include "pack_explain.h"

#include "launcher/pack_reader.h"
#include "utf_text.h"

namespace {

// Units before the first NUL among the first maxUnits, or maxUnits when there is none.
uint32_t units_before_nul(const uint8_t* bytes, uint32_t maxUnits) {
    // A unit is NUL only when both of its bytes are 0, so the letter A, stored as 41 00, doesn't
    // end a name. The caller must have 2 * maxUnits bytes at hand.
    uint32_t units = 0;
    while (units < maxUnits && (bytes[2 * units] | bytes[2 * units + 1]) != 0) ++units;
    return units;
}

std::string quoted(const uint8_t* name, uint32_t units) {
    return "\"" + utf16_to_utf8(read_utf16le(name, units)) + "\"";
}

std::string entry_label(uint32_t index, uint32_t offset) {
    return "entry " + std::to_string(index) + " at offset " + std::to_string(offset);
}

std::string explain_header(const uint8_t* pack, uint32_t size, uint32_t* offset) {
    // The division leaves out an odd last byte, which can't hold a unit. An empty file gives 0
    // units of 0 and so gets the no-NUL message.
    uint32_t units = units_before_nul(pack, size / 2);
    if (units == size / 2)
        return "the main executable name has no NUL before the end of the file";
    if (!is_bare_file_name(pack, units))
        return "the main executable name " + quoted(pack, units) + " is not a bare file name";
    *offset = 2 * units + 2;
    // For the name a.exe, 5 units, offset is now 12; the count takes bytes 12 to 15 and the first
    // entry starts at 16.
    if (size - *offset < 4) {
        return "the file ends inside the entry count at offset " + std::to_string(*offset) +
               " (" + std::to_string(size - *offset) + " of 4 bytes present)";
    }
    return "";
}

std::string explain_entry(const uint8_t* pack, uint32_t size, uint32_t index, uint32_t count,
                          uint32_t* offset) {
    std::string label = entry_label(index, *offset);
    // Must come before the reads below, which take a complete header for granted.
    if (size - *offset < kEntryHeaderBytes) {
        return label + ": the file ends inside the entry's header (" +
               std::to_string(size - *offset) + " of " + std::to_string(kEntryHeaderBytes) +
               " bytes present); the entry count says " + std::to_string(count) + " entries but " +
               std::to_string(index) + " are present";
    }
    uint32_t compressedSize = read_u32_le(pack + *offset);
    const uint8_t* nameField = pack + *offset + 4;
    uint32_t units = units_before_nul(nameField, kNameFieldUnits);
    if (units == kNameFieldUnits) return label + ": its name field holds no NUL within 260 units";
    label += " (" + quoted(nameField, units) + ")";
    if (!is_bare_file_name(nameField, units)) return label + ": its name is not a bare file name";
    uint32_t streamOffset = *offset + kEntryHeaderBytes;
    // The room left is compared with the stored size, because streamOffset + compressedSize could
    // wrap in 32 bits for a size near 4 GiB and then seem to fit.
    if (size - streamOffset < compressedSize) {
        return label + ": its compressed size " + std::to_string(compressedSize) +
               " runs past the end of the file, which leaves " +
               std::to_string(size - streamOffset) + " bytes for the stream";
    }
    *offset = streamOffset + compressedSize;
    return "";
}

}  // namespace

std::string explain_pack_fault(const uint8_t* pack, uint32_t size) {
    uint32_t offset = 0;
    std::string fault = explain_header(pack, size, &offset);
    if (!fault.empty()) return fault;
    uint32_t count = read_u32_le(pack + offset);
    offset += 4;
    uint32_t lastOffset = offset;
    // count comes straight from the file and may be huge, but the loop is bounded by size: each
    // accepted entry uses up at least a header's worth of bytes.
    for (uint32_t index = 0; index < count; ++index) {
        // Kept for the message about trailing bytes, which says where the last entry starts; by
        // then offset has moved to its end.
        lastOffset = offset;
        fault = explain_entry(pack, size, index, count, &offset);
        if (!fault.empty()) return fault;
    }
    if (offset == size) return "";
    std::string trailing = std::to_string(size - offset) + " bytes follow the end of ";
    if (count == 0) return trailing + "the header, whose entry count is 0";
    return trailing + "the last entry, " + entry_label(count - 1, lastOffset) +
           ", which ends at offset " + std::to_string(offset) +
           " (or the entry count " + std::to_string(count) + " is too small)";
}
