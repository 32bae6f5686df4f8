// Building packs in memory, byte by byte and independently of launcher-pack's writer, for the
// unit, fuzz and Wine tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestEntry {
    std::u16string name;
    std::string stream;         // the zlib stream as stored
    std::string nameFieldTail;  // bytes after the name's NUL (zero-filled to the field's end)
    long long storedSize = -1;  // the compressed size written, where it isn't the stream's length
};

// A zlib stream of contents at the given level.
std::string zlib_stream(const std::string& contents, int level = 9);

TestEntry entry_of(const std::u16string& name, const std::string& contents);

// The pack's bytes. entryCount is written as given, so a pack may claim more entries than it
// holds. A name of 260 units or more fills the field, cut, without its NUL. Throws
// std::invalid_argument for a name and a tail that don't fit the name field together.
std::string make_pack(const std::u16string& mainName, const std::vector<TestEntry>& entries, uint32_t entryCount);
std::string make_pack(const std::u16string& mainName, const std::vector<TestEntry>& entries);

std::string utf16le(const std::u16string& text);
