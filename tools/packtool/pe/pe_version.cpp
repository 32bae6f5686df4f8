#include "pe/pe_version.h"

#include <algorithm>

#include "common/byte_order.h"
#include "pe/pe_bytes.h"

namespace {

const uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
const size_t kFixedFileInfoBytes = 52;
const uint16_t kTextValue = 1;  // wType: the value is UTF-16 text, its length counted in units
const size_t kBlockHeaderBytes = 6;

// One block: wLength, wValueLength, wType, the key (UTF-16, NUL-terminated), then, each
// 32-bit aligned, the value and the child blocks. Offsets are into the resource's data.
struct Block {
    size_t end = 0;
    std::u16string key;
    size_t value = 0, valueBytes = 0;
    bool text = false;
    size_t children = 0;
};

size_t align4(size_t offset) { return (offset + 3) & ~size_t(3); }

// The block at `at`, which must end by limit (its parent's end).
Block read_block(const uint8_t* data, size_t at, size_t limit) {
    if (limit - at < kBlockHeaderBytes) throw PeError("the version resource is cut short");
    uint16_t length = le16_at(data + at);
    if (length < kBlockHeaderBytes) throw PeError("a block of the version resource is shorter than its header");
    if (length > limit - at)
        throw PeError("a block of the version resource runs past the end of its resource or of its parent");
    Block b;
    b.end = at + length;
    uint16_t valueLength = le16_at(data + at + 2);
    b.text = le16_at(data + at + 4) == kTextValue;
    size_t unit = at + kBlockHeaderBytes;
    for (;; unit += 2) {
        if (b.end - unit < 2) throw PeError("a key of the version resource runs past its block");
        char16_t c = char16_t(le16_at(data + unit));
        if (c == 0) break;
        b.key.push_back(c);
    }
    b.value = std::min(align4(unit + 2), b.end);
    b.valueBytes = b.text ? size_t(valueLength) * 2 : valueLength;
    // Some writers count a text's bytes rather than its units: a text ends at its block at most.
    if (b.valueBytes > b.end - b.value) {
        if (!b.text) throw PeError("a value of the version resource runs past its block");
        b.valueBytes = b.end - b.value;
    }
    b.children = std::min(align4(b.value + b.valueBytes), b.end);
    return b;
}

// Each child of parent, in order; a zero length where one would start is padding to its end.
template <typename Visit>
void for_each_child(const uint8_t* data, const Block& parent, Visit visit) {
    for (size_t at = parent.children; at < parent.end && parent.end - at >= kBlockHeaderBytes;) {
        if (le16_at(data + at) == 0) return;
        Block child = read_block(data, at, parent.end);
        visit(child);
        at = align4(child.end);
    }
}

std::u16string text_of(const uint8_t* data, const Block& b) {
    std::u16string text;
    for (size_t at = b.value; at + 2 <= b.value + b.valueBytes; at += 2) {
        char16_t c = char16_t(le16_at(data + at));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

VersionNumber number_of(uint32_t high, uint32_t low) {
    return {uint16_t(high >> 16), uint16_t(high), uint16_t(low >> 16), uint16_t(low)};
}

void read_fixed_part(const uint8_t* data, const Block& root, VersionResource& version) {
    if (root.valueBytes == 0) return;
    if (root.valueBytes < kFixedFileInfoBytes || le32_at(data + root.value) != kFixedFileInfoSignature)
        throw PeError("the version resource's fixed part (VS_FIXEDFILEINFO) lacks its signature 0xFEEF04BD");
    const uint8_t* fixed = data + root.value;
    version.fileVersion = number_of(le32_at(fixed + 8), le32_at(fixed + 12));
    version.productVersion = number_of(le32_at(fixed + 16), le32_at(fixed + 20));
}

}  // namespace

const std::u16string* VersionResource::text(const std::u16string& key) const {
    for (const auto& [name, value] : texts)
        if (name == key) return &value;
    return nullptr;
}

VersionResource read_version_block(const uint8_t* data, size_t size) {
    Block root = read_block(data, 0, size);
    if (root.key != u"VS_VERSION_INFO") throw PeError("the version resource does not start with VS_VERSION_INFO");
    VersionResource version;
    read_fixed_part(data, root, version);
    bool tableRead = false;
    for_each_child(data, root, [&](const Block& info) {
        if (info.key != u"StringFileInfo" || tableRead) return;
        for_each_child(data, info, [&](const Block& table) {
            if (tableRead) return;
            tableRead = true;
            version.stringTable = table.key;
            for_each_child(data, table,
                           [&](const Block& text) { version.texts.emplace_back(text.key, text_of(data, text)); });
        });
    });
    return version;
}

std::optional<VersionResource> find_version_resource(const std::vector<Resource>& resources) {
    for (const Resource& r : resources)
        if (!r.type.named && r.type.id == kRtVersion) return read_version_block(r.data.data(), r.data.size());
    return std::nullopt;
}

std::string version_number_text(const VersionNumber& number) {
    return std::to_string(number[0]) + "." + std::to_string(number[1]) + "." + std::to_string(number[2]) + "." +
           std::to_string(number[3]);
}
