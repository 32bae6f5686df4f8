#include "pack/pack_contents.h"

#include <zlib.h>

#include <unordered_map>

#include "launcher/pack_reader.h"
#include "pack/pack_explain.h"
#include "common/utf_text.h"
#include "common/windows_names.h"

namespace {

std::string inflate_problem(int result) {
    switch (result) {
        case Z_BUF_ERROR: return "Z_BUF_ERROR: it inflates to more than 16777216 bytes";
        case Z_DATA_ERROR:
            return "Z_DATA_ERROR: the stream is damaged (bad zlib header, preset dictionary, bad "
                   "deflate data, Adler-32 mismatch, or cut short)";
        case Z_MEM_ERROR: return "Z_MEM_ERROR: zlib ran out of memory";
        default: return "zlib result " + std::to_string(result);
    }
}

std::string entry_label(size_t index, const PackEntryContents& entry) {
    return "entry " + std::to_string(index) + " at offset " + std::to_string(entry.offset) + " (\"" +
           display_text(entry.name) + "\")";
}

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
        if (same_windows_name(pack.entries[i].name, pack.mainName)) return i;
    }
    return std::nullopt;
}

std::vector<std::string> content_faults(const PackContents& pack) {
    std::vector<std::string> faults;
    const std::vector<PackEntryContents>& entries = pack.entries;
    std::unordered_map<std::u16string, size_t> firstWithName;  // upper-cased name -> entry index
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].inflateResult != Z_OK) {
            faults.push_back(entry_label(i, entries[i]) +
                             " doesn't inflate: " + inflate_problem(entries[i].inflateResult));
        }
        size_t first = firstWithName.emplace(windows_upper(entries[i].name), i).first->second;
        if (first != i) {
            faults.push_back(entry_label(i, entries[i]) + " has the name of " + entry_label(first, entries[first]) +
                             " and would overwrite its file");
        }
    }
    return faults;
}

std::vector<std::string> pack_payload_problems(const PackContents& pack, PackSlot slot) {
    std::optional<size_t> mainIndex = main_entry(pack);
    if (!mainIndex) return {};
    std::vector<PayloadFile> files;
    for (const PackEntryContents& entry : pack.entries) files.push_back({display_text(entry.name), entry.facts});
    std::vector<std::string> messages;
    for (const PayloadProblem& problem : payload_problems(slot, files, *mainIndex)) messages.push_back(problem.message);
    return messages;
}
