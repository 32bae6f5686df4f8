#include "pack/pack_explain.h"

#include "launcher/pack_reader.h"
#include "common/utf_text.h"
#include "common/windows_names.h"

namespace {

std::string quoted_name(const uint8_t* name) {
    uint32_t units = 0;
    while (units < kNameFieldUnits && (name[2 * units] | name[2 * units + 1]) != 0) ++units;
    return "\"" + display_text(read_utf16le(name, units)) + "\"";
}

std::string entry_label(const PackFault& fault) {
    return "entry " + std::to_string(fault.entryIndex) + " at offset " + std::to_string(fault.offset);
}

std::string explain_entry(const uint8_t* pack, uint32_t size, const PackHeader& header, const PackFault& fault) {
    std::string label = entry_label(fault);
    uint32_t present = size - fault.offset;
    switch (fault.kind) {
        case kPackEntryHeaderCut:
            return label + ": the file ends inside the entry's header (" + std::to_string(present) + " of " +
                   std::to_string(kEntryHeaderBytes) + " bytes present); the entry count says " +
                   std::to_string(header.entryCount) + " entries but " + std::to_string(fault.entryIndex) +
                   " are present";
        case kPackEntryNameUnterminated: return label + ": its name field holds no NUL within 260 units";
        case kPackEntryNameRefused:
            return label + " (" + quoted_name(pack + fault.offset + 4) + "): its name " +
                   file_name_fault_words(fault.nameFault);
        case kPackEntryStreamCut:
            return label + " (" + quoted_name(pack + fault.offset + 4) + "): its compressed size " +
                   std::to_string(read_u32_le(pack + fault.offset)) + " runs past the end of the file, which leaves " +
                   std::to_string(present - kEntryHeaderBytes) + " bytes for the stream";
        default: return "";
    }
}

std::string explain_trailing(uint32_t size, const PackHeader& header, const PackFault& fault) {
    std::string trailing = std::to_string(size - fault.offset) + " bytes follow the end of ";
    if (header.entryCount == 0) return trailing + "the header, whose entry count is 0";
    return trailing + "the last entry, which ends at offset " + std::to_string(fault.offset) + " (or the entry count " +
           std::to_string(header.entryCount) + " is too small)";
}

}  // namespace

std::string explain_pack_fault(const uint8_t* pack, uint32_t size) {
    PackHeader header = {};
    PackFault fault = pack_find_fault(pack, size, &header);
    switch (fault.kind) {
        case kPackFine: return "";
        case kPackMainNameUnterminated: return "the main executable name has no NUL before the end of the file";
        case kPackMainNameRefused:
            return "the main executable name " + quoted_name(pack) + " " + file_name_fault_words(fault.nameFault);
        case kPackCountCut:
            return "the file ends inside the entry count at offset " + std::to_string(fault.offset) + " (" +
                   std::to_string(size - fault.offset) + " of 4 bytes present)";
        case kPackTrailingBytes: return explain_trailing(size, header, fault);
        case kPackMainNotAmongEntries:
            return "the main executable " + quoted_name(pack) +
                   " is not among the entries, so the launcher would have nothing to start";
        default: return explain_entry(pack, size, header, fault);
    }
}
