// Little-endian numbers, the byte order of every PE and pack field, and the big-endian ones of
// PNG, read from and written to bytes. The one place of this for the tool; callers check bounds
// first (pe/pe_bytes.h does).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

inline uint16_t le16_at(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

inline uint32_t le32_at(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Big-endian, the byte order of PNG's fields (an icon's image may be a PNG stream).
inline uint32_t be32_at(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

inline void store_le16(uint8_t* bytes, uint16_t value) {
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
}

inline void store_le32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (8 * i));
}

inline void append_le32(std::vector<uint8_t>& out, uint32_t value) {
    out.resize(out.size() + 4);
    store_le32(&out[out.size() - 4], value);
}

// Each unit as two bytes, low byte first, no NUL added.
inline void append_utf16le(std::vector<uint8_t>& out, const std::u16string& text) {
    for (char16_t unit : text) {
        out.push_back(uint8_t(unit & 0xFF));
        out.push_back(uint8_t(unit >> 8));
    }
}
