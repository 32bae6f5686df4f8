// One side's pack as a release makes it, for 'release' and for 'verify', which makes it again:
// the same files and settings give the same bytes only when both ask build_pack alike.
#pragma once

#include <string>
#include <vector>

#include "pack/pack_build.h"
#include "pack/pack_sources.h"

struct ReleaseSide {
    std::string mainName;
    PackSlot slot = PackSlot::X64;
    unsigned jobs = 0;
    std::vector<std::string> allowMissing;
    std::vector<PackSource> sources;
    std::string label;      // the pack in messages: "OUT (x64 pack)"
    bool progress = false;  // on a terminal, the pack's progress on standard error
};

// The side's pack; throws ToolError as build_pack does.
std::vector<uint8_t> build_release_side(ReleaseSide side, std::ostream& err);
