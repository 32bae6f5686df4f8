// Numbers and bytes as hexadecimal text: the one formatter of the tool.
#pragma once

#include <stdint.h>

#include <string>

// value in upper-case hex digits, at least digits of them ("14C", digits 4: "014C").
inline std::string hex_digits(uint32_t value, int digits = 1) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0 || int(out.size()) < digits);
    return out;
}

// "0x014C" style, as PE fields are shown.
inline std::string hex(uint32_t value, int digits = 1) { return "0x" + hex_digits(value, digits); }

// Bytes as lower-case hex pairs, as digests are shown.
inline std::string lower_hex_bytes(const uint8_t* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}
