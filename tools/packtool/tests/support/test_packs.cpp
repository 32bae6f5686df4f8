#include "tests/support/test_packs.h"

#include <stdexcept>

#include "pack/compressors.h"
#include "pack/pack_layout.h"

Bytes test_pack(const std::string& main, const std::vector<PackFile>& files) {
    std::vector<PackedEntry> entries;
    for (const PackFile& f : files) {
        PackedEntry entry{std::u16string(f.name.begin(), f.name.end()), {}};
        if (!compress_stream(Bytes(f.contents.begin(), f.contents.end()), Compressor::Zlib, 9, &entry.stream))
            throw std::runtime_error("zlib ran out of memory");
        entries.push_back(std::move(entry));
    }
    return serialize_pack(std::u16string(main.begin(), main.end()), entries);
}
