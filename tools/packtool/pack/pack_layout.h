// Writing the pack layout that the launcher reads: the main executable name (UTF-16LE and a
// NUL), a 32-bit little-endian entry count, then per entry its compressed size, its 520-byte
// name field (the name, a NUL, zero bytes to the end) and its zlib stream.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

const uint64_t kMaxPackBytes = 0xFFFFFFFFu;  // sizes and offsets in a pack are 32-bit

struct PackedEntry {
    std::u16string name;          // at most 255 units
    std::vector<uint8_t> stream;  // a zlib stream
};

// The size the pack will have, counted in 64 bits so that an oversized pack can be refused.
uint64_t pack_size(size_t mainNameUnits, const std::vector<uint64_t>& streamSizes);

// The pack's bytes. Checks nothing: callers make sure names fit and the size is within
// kMaxPackBytes (tests also use this to build broken packs).
std::vector<uint8_t> serialize_pack(const std::u16string& mainName, const std::vector<PackedEntry>& entries);
