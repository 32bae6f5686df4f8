// The CLR header of a .NET image (the COM descriptor directory): whether it holds IL alone,
// whether it needs a 32-bit process, and the runtime version its metadata names.
#pragma once

#include <optional>
#include <string>

#include "pe/pe_image.h"

const uint32_t kClrIlOnly = 0x1;
const uint32_t kClr32BitRequired = 0x2;
const uint32_t kClr32BitPreferred = 0x20000;

struct ClrHeader {
    uint32_t flags = 0;
    std::string runtimeVersion;  // "v4.0.30319", "v2.0.50727": the metadata root's version text
};

// The CLR header of a PE32 or PE32+ image, nullopt when it has none. Throws PeError for headers
// read_pe_layout refuses, or a header or metadata root that lies outside the sections' raw data.
std::optional<ClrHeader> read_clr_header(const Bytes& bytes);
