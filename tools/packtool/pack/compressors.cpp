/*
 * Makes zlib streams with zlib, libdeflate or both. compress_stream settles the level, then picks
 * a helper; each helper sizes the output to its library's worst case, compresses and cuts it to
 * the length used. No state is shared between calls: libdeflate's compressor is allocated and
 * freed within each one.
 */
#include "pack/compressors.h"

#include <libdeflate.h>
#include <zlib.h>

namespace {

bool zlib_compress(const std::vector<uint8_t>& data, int level, std::vector<uint8_t>* stream) {
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    stream->resize(length);
    // length goes in as the room available and comes out as the bytes written.
    if (compress2(stream->data(), &length, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) return false;
    stream->resize(length);
    return true;
}

bool libdeflate_compress(const std::vector<uint8_t>& data, int level, std::vector<uint8_t>* stream) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (compressor == nullptr) return false;
    stream->resize(libdeflate_zlib_compress_bound(compressor, data.size()));
    size_t length = libdeflate_zlib_compress(compressor, data.data(), data.size(), stream->data(), stream->size());
    libdeflate_free_compressor(compressor);
    stream->resize(length);
    return length != 0;  // 0 means the bound was too small, which the bound rules out
}

}  // namespace

bool parse_compressor(const std::string& text, Compressor* out) {
    if (text == "default")
        *out = Compressor::Default;
    else if (text == "best")
        *out = Compressor::Best;
    else if (text == "zlib")
        *out = Compressor::Zlib;
    else if (text == "libdeflate")
        *out = Compressor::Libdeflate;
    else
        return false;
    return true;
}

int max_level(Compressor compressor) { return compressor == Compressor::Zlib ? kZlibMaxLevel : kLibdeflateMaxLevel; }

bool compress_stream(const std::vector<uint8_t>& data, Compressor compressor, int level, std::vector<uint8_t>* stream) {
    // Must come before the switch: zlib takes -1 as its own default, level 6, not its highest.
    // Best ignores the level and uses both maximums.
    if (level == kDefaultLevel) level = max_level(compressor);
    switch (compressor) {
        case Compressor::Zlib: return zlib_compress(data, level, stream);
        case Compressor::Default:
        case Compressor::Libdeflate: return libdeflate_compress(data, level, stream);
        case Compressor::Best: break;
    }
    std::vector<uint8_t> other;
    if (!zlib_compress(data, kZlibMaxLevel, stream)) return false;
    if (!libdeflate_compress(data, kLibdeflateMaxLevel, &other)) return false;
    // 990 bytes against zlib's 1000 are swapped in without a copy; 1000 against 1000 leaves
    // zlib's.
    if (other.size() < stream->size()) stream->swap(other);
    return true;
}
