// The functions a DLL exports, read from its export directory: by name and by ordinal, each either
// in the image or forwarded to a function of another DLL ("NTDLL.RtlAllocateHeap").
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pe/pe_image.h"

struct ExportedFunction {
    uint32_t ordinal = 0;   // as an import by ordinal names it (the table's base added)
    std::string forwarder;  // "DLL.Name" or "DLL.#12" when forwarded; "" when in the image
};

struct ImageExports {
    std::string dllName;                             // the name the export directory gives the DLL; "" when none
    std::vector<ExportedFunction> functions;         // the export address table's used entries
    std::unordered_map<std::string, size_t> byName;  // index into functions; names are exact
    std::unordered_map<uint32_t, size_t> byOrdinal;  // index into functions
};

// The exports of a PE32 or PE32+ image in bytes, read without trusting the file; empty when it
// has no export directory. Throws PeError for headers read_pe_layout refuses, or a table or name
// that lies outside the sections' raw data, never ends or is larger than an image can hold.
ImageExports read_image_exports(const Bytes& bytes);

// A forwarder split as the loader splits it, at its last dot: the DLL (".dll" added when it names
// no extension) and the function, by name or, after '#', by ordinal. nullopt when it has no dot.
struct ForwardTarget {
    std::string library;
    std::string name;  // "" when by ordinal
    uint32_t ordinal = 0;
};
std::optional<ForwardTarget> parse_forwarder(const std::string& forwarder);
