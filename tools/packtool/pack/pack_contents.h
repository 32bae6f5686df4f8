// A pack read as the launcher reads it: the reader's walk, then every entry inflated into the
// launcher's 16 MiB buffer. What pack/pack_check.h checks.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "pack/payload_checks.h"

struct PackEntryContents {
    uint32_t offset;
    uint32_t compressedSize;
    std::u16string name;
    int inflateResult;          // zlib's result; Z_OK when data holds the whole file
    std::vector<uint8_t> data;  // the inflated file
    ExecutableFacts facts;      // of data
};

struct PackContents {
    uint32_t size;
    std::u16string mainName;
    std::vector<PackEntryContents> entries;
};

// The pack in bytes, or nullopt with *fault saying why the launcher's reader refuses it.
std::optional<PackContents> read_pack_contents(const std::vector<uint8_t>& bytes, std::string* fault);

// The main executable's entry, or nullopt when none has its name.
std::optional<size_t> main_entry(const PackContents& pack);
