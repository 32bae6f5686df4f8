// Little-endian fields of a PE file, read and written with bounds checks. A read or write that
// would leave the buffer throws PeError, so a cut-short or malformed file ends in a message.
#pragma once

#include <stdint.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/hex.h"

using Bytes = std::vector<uint8_t>;

struct PeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whether [offset, offset + length) lies inside a buffer of size bytes, without overflow.
inline bool fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

inline void require_fits(const Bytes& bytes, uint64_t offset, uint64_t length, const char* what) {
    if (!fits(offset, length, bytes.size()))
        throw PeError(std::string(what) + " lies past the end of the file (cut short or malformed)");
}

inline uint16_t get_u16(const Bytes& bytes, uint64_t offset, const char* what) {
    require_fits(bytes, offset, 2, what);
    return le16_at(&bytes[offset]);
}

inline uint32_t get_u32(const Bytes& bytes, uint64_t offset, const char* what) {
    require_fits(bytes, offset, 4, what);
    return le32_at(&bytes[offset]);
}

inline void put_u16(Bytes& bytes, uint64_t offset, uint16_t value) {
    require_fits(bytes, offset, 2, "a 16-bit field being written");
    store_le16(&bytes[offset], value);
}

inline void put_u32(Bytes& bytes, uint64_t offset, uint32_t value) {
    require_fits(bytes, offset, 4, "a 32-bit field being written");
    store_le32(&bytes[offset], value);
}

// alignment is a power of two or any non-zero value; 64-bit so that no size near 4 GiB wraps.
inline uint64_t align_up(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
