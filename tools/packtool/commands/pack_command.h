// The pack command: compresses files into one pack in the launcher's layout, after checking
// that the launcher can start the tool they make up.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "pack/compressors.h"
#include "launcher/pack_reader.h"
#include "pack/payload_checks.h"

// The largest file a pack can carry: the launcher inflates every entry into a buffer this size.
const uint64_t kMaxFileBytes = kExtractionBufferBytes;

struct PackSource {
    std::string path;           // where the file's contents are read from
    std::string entryName;      // UTF-8, a bare file name
    bool nameFromPath = false;  // entryName is the path's base name, not given by the user
};

struct PackRequest {
    std::string mainName;  // UTF-8
    std::string outputPath;
    Compressor compressor = Compressor::Default;
    int level = kDefaultLevel;
    std::optional<PackSlot> slot;     // unset: the main executable's processor decides
    bool unchecked = false;           // skips the payload and folder-part checks
    unsigned jobs = 0;                // threads compressing at once; 0: one per core
    bool progress = false;            // a progress line on err while compressing
    std::vector<PackSource> sources;  // in the order of the pack's entries
};

struct BuiltPack {
    std::vector<uint8_t> bytes;
    std::optional<PackSlot> slot;  // unset only for an unchecked pack of no known processor
    size_t entries = 0;
};

// Reads, checks and compresses the files; throws ToolError naming the file at fault.
BuiltPack build_pack(const PackRequest& request, std::ostream& err);

// build_pack, then writes the pack to outputPath (replacing it only once complete) and says so
// on out. Throws ToolError and leaves outputPath as it was on any refusal.
int make_pack(const PackRequest& request, std::ostream& out, std::ostream& err);

// Whether path names its file through a folder (sub/config.json), which a pack can't keep:
// its entries are bare names, all written into one folder. Absolute paths say where a file is,
// not what it is called, and are taken under their base name.
bool has_relative_folder_part(const std::string& path);

int pack_command(const CommandArgs& args, std::ostream& out, std::ostream& err);
extern const char* const kPackUsage;
