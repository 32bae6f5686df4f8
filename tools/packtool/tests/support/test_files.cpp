#include "tests/support/test_files.h"

#include <algorithm>

#include "common/byte_order.h"

std::vector<uint8_t> text_bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> noise_bytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

std::vector<uint8_t> repetitive_bytes(size_t size) {
    static const std::string phrase = "MZ this program cannot be run in DOS mode. ";
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(phrase[i % phrase.size()]);
    return bytes;
}

namespace {

void put_u16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) { store_le16(&bytes[offset], value); }

}  // namespace

std::vector<uint8_t> pe_image_bytes(uint16_t machine, uint16_t characteristics, uint16_t subsystem, size_t size) {
    const size_t pe = 0x40, optional = pe + 24;
    std::vector<uint8_t> bytes = repetitive_bytes(std::max<size_t>(size, 0x200));
    std::fill(bytes.begin(), bytes.begin() + 0x200, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = static_cast<uint8_t>(pe);
    bytes[pe] = 'P';
    bytes[pe + 1] = 'E';
    put_u16(bytes, pe + 4, machine);
    put_u16(bytes, pe + 20, machine == 0x8664 ? 0xF0 : 0xE0);  // SizeOfOptionalHeader
    put_u16(bytes, pe + 22, characteristics);
    put_u16(bytes, optional, machine == 0x8664 ? 0x020B : 0x010B);
    put_u16(bytes, optional + 68, subsystem);
    return bytes;
}

std::vector<uint8_t> x64_program(size_t size) { return pe_image_bytes(0x8664, 0x0022, 2, size); }
std::vector<uint8_t> x86_program(size_t size) { return pe_image_bytes(0x014C, 0x0102, 2, size); }
std::vector<uint8_t> x64_library(size_t size) { return pe_image_bytes(0x8664, 0x2022, 2, size); }
std::vector<uint8_t> x86_library(size_t size) { return pe_image_bytes(0x014C, 0x2102, 2, size); }
