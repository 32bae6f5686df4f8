#include "test_packs.h"

#include <zlib.h>

#include <stdexcept>

std::string zlib_stream(const std::string& contents, int level) {
    uLongf size = compressBound(contents.size());
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(contents.data()),
                  contents.size(), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

TestEntry entry_of(const std::u16string& name, const std::string& contents) {
    return {name, zlib_stream(contents), ""};
}

std::string utf16le(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

static std::string u32le(uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
    return out;
}

std::string make_pack(const std::u16string& mainName, const std::vector<TestEntry>& entries, uint32_t entryCount) {
    std::string pack = utf16le(mainName) + std::string(2, '\0') + u32le(entryCount);
    for (const TestEntry& entry : entries) {
        std::string field = utf16le(entry.name) + std::string(2, '\0') + entry.nameFieldTail;
        // A name of 260 units fills the field without its NUL (a fault the tests make on purpose);
        // a tail that doesn't fit is a mistake.
        if (field.size() > 520 && !entry.nameFieldTail.empty())
            throw std::invalid_argument("a name and tail that don't fit the name field");
        field.resize(520, '\0');
        uint32_t stored = entry.storedSize < 0 ? entry.stream.size() : static_cast<uint32_t>(entry.storedSize);
        pack += u32le(stored) + field + entry.stream;
    }
    return pack;
}

std::string make_pack(const std::u16string& mainName, const std::vector<TestEntry>& entries) {
    return make_pack(mainName, entries, static_cast<uint32_t>(entries.size()));
}
