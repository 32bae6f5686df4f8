// The pack command: compresses files into one pack in the launcher's layout.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "compressors.h"
#include "launcher/pack_reader.h"

// The largest file a pack can carry: the launcher inflates every entry into a buffer this size.
const uint64_t kMaxFileBytes = kExtractionBufferBytes;

struct PackSource {
    std::string path;       // where the file's contents are read from
    std::string entryName;  // UTF-8; the command line gives the path's base name
};

struct PackRequest {
    std::string mainName;  // UTF-8
    std::string outputPath;
    Compressor compressor = Compressor::Best;
    int level = kDefaultLevel;
    std::vector<PackSource> sources;  // in the order of the pack's entries
};

// Writes the pack, or refuses with a message on err and leaves outputPath as it was.
int make_pack(const PackRequest& request, std::ostream& out, std::ostream& err);

int pack_command(const CommandArgs& args, std::ostream& out, std::ostream& err);
extern const char* const kPackUsage;
