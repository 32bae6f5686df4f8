#include "pe/version_block.h"

#include "common/byte_order.h"
#include "pe/pe_bytes.h"

namespace {

const uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
const uint32_t kFixedStructVersion = 0x00010000;
const uint32_t kFileFlagsMask = 0x3F;
const uint32_t kFileOsNtWindows32 = 0x40004;
const uint32_t kFileTypeApp = 1;
const uint16_t kBinaryValue = 0, kTextValue = 1;

void append_le16(Bytes& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void pad4(Bytes& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

// One block: wLength, wValueLength, wType, the key with its NUL, then (each 32-bit aligned) the
// value and the children, wLength counting to the end of the last.
Bytes block(const std::u16string& key, uint16_t valueLength, uint16_t type, const Bytes& value,
            const std::vector<Bytes>& children) {
    Bytes out(6, 0);
    append_utf16le(out, key);
    append_le16(out, 0);
    pad4(out);
    out.insert(out.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        pad4(out);
        out.insert(out.end(), child.begin(), child.end());
    }
    if (out.size() > 0xFFFF) throw PeError("the version resource's texts are too long for its 16-bit lengths");
    store_le16(&out[0], uint16_t(out.size()));
    store_le16(&out[2], valueLength);
    store_le16(&out[4], type);
    return out;
}

Bytes fixed_part(const VersionResource& v) {
    VersionNumber none{};
    const VersionNumber& file = v.fileVersion.value_or(none);
    const VersionNumber& product = v.productVersion.value_or(none);
    Bytes out;
    for (uint32_t field : {kFixedFileInfoSignature, kFixedStructVersion, uint32_t(file[0]) << 16 | file[1],
                           uint32_t(file[2]) << 16 | file[3], uint32_t(product[0]) << 16 | product[1],
                           uint32_t(product[2]) << 16 | product[3], kFileFlagsMask, 0u, kFileOsNtWindows32,
                           kFileTypeApp, 0u, 0u, 0u})
        append_le32(out, field);
    return out;
}

// "080904B0": the language (0x0809) and the code page (0x04B0, UTF-16) in hex.
uint16_t hex_half(const std::u16string& key, size_t at) {
    uint16_t value = 0;
    for (size_t i = at; i < at + 4 && i < key.size(); ++i) {
        char16_t c = key[i];
        int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                    : c >= u'a' && c <= u'f' ? c - u'a' + 10 : 0;
        value = uint16_t(value << 4 | digit);
    }
    return value;
}

}  // namespace

Bytes write_version_block(const VersionResource& version) {
    std::u16string tableKey = version.stringTable.empty() ? u"080904B0" : version.stringTable;
    std::vector<Bytes> texts;
    for (const auto& [key, text] : version.texts) {
        Bytes value;
        append_utf16le(value, text);
        append_le16(value, 0);
        texts.push_back(block(key, uint16_t(text.size() + 1), kTextValue, value, {}));
    }
    Bytes table = block(tableKey, 0, kTextValue, {}, texts);
    Bytes translation;
    append_le16(translation, hex_half(tableKey, 0));
    append_le16(translation, hex_half(tableKey, 4));
    Bytes var = block(u"Translation", uint16_t(translation.size()), kBinaryValue, translation, {});
    Bytes fixed = fixed_part(version);
    return block(u"VS_VERSION_INFO", uint16_t(fixed.size()), kBinaryValue, fixed,
                 {block(u"StringFileInfo", 0, kTextValue, {}, {table}), block(u"VarFileInfo", 0, kTextValue, {}, {var})});
}
