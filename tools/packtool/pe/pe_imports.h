// The libraries that a PE32 image imports from, read from its import directory.
#pragma once

#include <string>
#include <vector>

#include "pe/pe_image.h"

// The DLL names of the import descriptors, in their order. Throws PeError for a directory or
// name that lies outside the sections or never ends.
std::vector<std::string> imported_libraries(const PeImage& image);

// The debug directory's entry types (2 is CodeView, which names a symbol file).
std::vector<uint32_t> debug_entry_types(const PeImage& image);
