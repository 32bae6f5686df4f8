// The libraries that a PE image imports, read from its import and delay-import directories,
// and the debug directory's entry types.
#pragma once

#include <string>
#include <vector>

#include "pe/pe_image.h"

// The DLL names of the import descriptors, in their order. Throws PeError for a directory or
// name that lies outside the sections or never ends.
std::vector<std::string> imported_libraries(const PeImage& image);

// A function an image takes from a library: by name (exact bytes) or by ordinal.
struct ImportedFunction {
    std::string name;  // "" when by ordinal
    uint16_t ordinal = 0;
    bool byOrdinal = false;
};

struct ImageImports {
    std::vector<std::string> libraries;    // loaded with the image: Windows won't start it without them
    std::vector<std::string> delayLoaded;  // loaded on the first call into them
    // What each library gives the image, in the order of libraries and delayLoaded; empty for a
    // bound import without a name table, whose functions can't be told.
    std::vector<std::vector<ImportedFunction>> functions, delayFunctions;
};

// The imports of a PE32 or PE32+ image in bytes, read without trusting the file. Throws
// PeError for headers parse_pe would refuse, or a directory, descriptor or name that lies
// outside the sections' raw data or never ends, and for name tables that never end.
ImageImports read_image_imports(const Bytes& bytes);

// The debug directory's entry types (2 is CodeView, which names a symbol file).
std::vector<uint32_t> debug_entry_types(const PeImage& image);
