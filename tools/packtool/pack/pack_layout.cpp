#include "pack/pack_layout.h"

#include "common/byte_order.h"
#include "launcher/pack_reader.h"

namespace {

// Zero bytes after the name's NUL: nothing of an earlier entry's longer name shows through.
void append_name_field(const std::u16string& name, std::vector<uint8_t>* out) {
    size_t fieldStart = out->size();
    append_utf16le(*out, name);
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
    append_utf16le(pack, mainName);
    append_utf16le(pack, std::u16string(1, u'\0'));
    append_le32(pack, static_cast<uint32_t>(entries.size()));
    for (const PackedEntry& entry : entries) {
        append_le32(pack, static_cast<uint32_t>(entry.stream.size()));
        append_name_field(entry.name, &pack);
        pack.insert(pack.end(), entry.stream.begin(), entry.stream.end());
    }
    return pack;
}
