#include "pack/pack_layout.h"

#include "launcher/pack_reader.h"

namespace {

void append_u32_le(uint32_t value, std::vector<uint8_t>* out) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

void append_utf16le(const std::u16string& text, std::vector<uint8_t>* out) {
    for (char16_t unit : text) {
        out->push_back(static_cast<uint8_t>(unit & 0xFF));
        out->push_back(static_cast<uint8_t>(unit >> 8));
    }
}

// Zero bytes after the name's NUL: nothing of an earlier entry's longer name shows through.
void append_name_field(const std::u16string& name, std::vector<uint8_t>* out) {
    size_t fieldStart = out->size();
    append_utf16le(name, out);
    out->resize(fieldStart + 2 * kNameFieldUnits, 0);
}

}  // namespace

uint64_t pack_size(size_t mainNameUnits, const std::vector<uint64_t>& streamSizes) {
    uint64_t total = 2 * static_cast<uint64_t>(mainNameUnits) + 2 + 4;
    for (uint64_t size : streamSizes) total += kEntryHeaderBytes + size;
    return total;
}

std::vector<uint8_t> serialize_pack(const std::u16string& mainName, const std::vector<PackedEntry>& entries) {
    std::vector<uint8_t> pack;
    append_utf16le(mainName, &pack);
    append_utf16le(std::u16string(1, u'\0'), &pack);
    append_u32_le(static_cast<uint32_t>(entries.size()), &pack);
    for (const PackedEntry& entry : entries) {
        append_u32_le(static_cast<uint32_t>(entry.stream.size()), &pack);
        append_name_field(entry.name, &pack);
        pack.insert(pack.end(), entry.stream.begin(), entry.stream.end());
    }
    return pack;
}
