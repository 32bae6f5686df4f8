// Building a pack: reads the files, checks their names, payload (pack/payload_checks.h) and
// imports (pack/import_closure.h),
// compresses them and lays them out as the launcher reads them. Used by 'pack' and 'release'.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "launcher/pack_reader.h"
#include "pack/compressors.h"
#include "pack/payload_checks.h"

// The largest file a pack can carry: the launcher inflates every entry into a buffer this size.
const uint64_t kMaxFileBytes = kExtractionBufferBytes;

struct PackSource {
    std::string path;          // where the file's contents are read from
    std::string entryName;     // UTF-8, a bare file name
    std::string linkTarget{};  // path is a link to follow: where it points; "" else
};

struct PackRequest {
    std::string mainName;  // UTF-8
    std::string outputPath;
    Compressor compressor = Compressor::Default;
    int level = kDefaultLevel;
    std::optional<PackSlot> slot;           // unset: the main executable's processor decides
    bool unchecked = false;                 // skips the payload checks and the import closure
    unsigned jobs = 0;                      // threads compressing at once; 0: one per core
    bool progress = false;                  // a progress line on err while compressing
    std::vector<PackSource> sources;        // in the order of the pack's entries
    std::vector<std::string> allowMissing;  // DLLs that may be neither in the pack nor part of Windows
};

struct BuiltPack {
    std::vector<uint8_t> bytes;
    std::optional<PackSlot> slot;  // unset only for an unchecked pack of no known processor
    size_t entries = 0;
    std::vector<PayloadProblem> warnings;  // missing delay-loaded DLLs, each naming its chain
};

// Reads, checks and compresses the files; throws ToolError naming the file at fault, with the
// remedies that leave a pack which can work (Remedy::SkipChecks only where skipping the checks
// ships nothing that can only fail). Progress, when asked for, goes to err.
BuiltPack build_pack(const PackRequest& request, std::ostream& err);
