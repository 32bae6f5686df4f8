// The zlib streams (RFC 1950) that go into a pack. Both compressors write streams that zlib's
// uncompress reads, and both are deterministic: the same input and level give the same bytes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Default: libdeflate at 12 alone. On Windows programs and libraries zlib at 9 practically
// never gives a shorter stream (docs/benchmarks.md) while it doubles the time; Best still
// runs both and keeps the shorter.
enum class Compressor { Default, Best, Zlib, Libdeflate };

const int kDefaultLevel = -1;  // the compressor's highest level
const int kZlibMaxLevel = 9;
const int kLibdeflateMaxLevel = 12;

// Parses "default", "best", "zlib" or "libdeflate".
bool parse_compressor(const std::string& text, Compressor* out);
int max_level(Compressor compressor);

// Compresses data with the given compressor and level (kDefaultLevel for its highest). Best
// tries zlib at 9 and libdeflate at 12 and keeps the shorter stream, zlib's on a tie.
// Returns false only when a compressor fails to allocate. Safe to call from several threads.
bool compress_stream(const std::vector<uint8_t>& data, Compressor compressor, int level, std::vector<uint8_t>* stream);
