// Packs for the tool's tests, written by the tool's own pack writer (pack/pack_layout.h) over
// zlib streams. The launcher's tests keep a builder of their own (tests/unit/test_packs.cpp),
// so that the launcher is never checked against the tool's idea of the format alone.
#pragma once

#include <string>
#include <vector>

#include "pe/pe_bytes.h"

struct PackFile {
    std::string name;  // ASCII
    std::string contents;
};

// A pack of files, each zlib-compressed at level 9; main names the entry to start.
Bytes test_pack(const std::string& main, const std::vector<PackFile>& files);
