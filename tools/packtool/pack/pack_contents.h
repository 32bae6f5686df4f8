// A pack read as the launcher reads it: the reader's walk, then every entry inflated into the
// launcher's 16 MiB buffer. For inspect and embed, which check what a pack holds.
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

// Faults that the reader lets through but that would break the tool on a user's machine: an
// entry that doesn't inflate, two entries for one file. (A main executable that no entry bears
// is the reader's own refusal.)
// Each message names the entry ("entry 1 at offset 22 (\"tool.exe\")").
std::vector<std::string> content_faults(const PackContents& pack);

// The main executable's entry, or nullopt when none has its name.
std::optional<size_t> main_entry(const PackContents& pack);

// The payload problems of the pack for slot (payload_checks.h); none when the main executable
// is missing, which the reader refuses.
std::vector<std::string> pack_payload_problems(const PackContents& pack, PackSlot slot);
