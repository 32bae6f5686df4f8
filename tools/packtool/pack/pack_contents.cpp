#include "pack/pack_contents.h"

#include <zlib.h>

#include "launcher/pack_reader.h"
#include "pack/pack_explain.h"
#include "common/utf_text.h"
#include "common/windows_names.h"

namespace {

PackEntryContents inflate_entry(const PackEntry& entry, std::vector<uint8_t>& buffer) {
    char16_t name[kNameFieldUnits];
    copy_name(name, entry.nameField, kNameFieldUnits);
    PackEntryContents contents{entry.offset, entry.compressedSize, name, Z_OK, {}, {}};
    uLongf inflated = static_cast<uLongf>(buffer.size());
    contents.inflateResult = uncompress(buffer.data(), &inflated, entry.stream, entry.compressedSize);
    contents.facts.notPeReason = "it does not inflate";
    if (contents.inflateResult == Z_OK) {
        contents.data.assign(buffer.begin(), buffer.begin() + inflated);
        contents.facts = read_executable_facts(contents.data);
    }
    return contents;
}

}  // namespace

std::optional<PackContents> read_pack_contents(const std::vector<uint8_t>& bytes, std::string* fault) {
    static const uint8_t kNothing = 0;
    const uint8_t* pack = bytes.empty() ? &kNothing : bytes.data();
    uint32_t size = static_cast<uint32_t>(bytes.size());
    PackHeader header;
    if (!pack_check(pack, size, &header)) {
        *fault = explain_pack_fault(pack, size);
        if (fault->empty()) *fault = "its structure breaks the pack format";
        return std::nullopt;
    }
    PackContents contents{size, read_utf16le(header.mainNameBytes, header.mainNameUnits), {}};
    std::vector<uint8_t> buffer(kExtractionBufferBytes);
    PackCursor cursor = pack_first(pack, header);
    PackEntry entry;
    while (pack_next(&cursor, &entry)) contents.entries.push_back(inflate_entry(entry, buffer));
    return contents;
}

std::optional<size_t> main_entry(const PackContents& pack) {
    for (size_t i = 0; i < pack.entries.size(); ++i) {
        if (same_name_for_launcher(pack.entries[i].name, pack.mainName)) return i;
    }
    return std::nullopt;
}
