// Writing a version resource (one VS_VERSIONINFO block), the form pe_version.h reads: the fixed
// part with the file and product version numbers, one string table and its translation.
#pragma once

#include "pe/pe_version.h"

// The block for version: its fixed part (a version unset is 0.0.0.0; flags none, a 32-bit
// Windows application), its string table (stringTable, "080904B0" when empty) with its texts in
// their order, and the translation the table's key names. read_version_block gives version back.
Bytes write_version_block(const VersionResource& version);
