// Embedding: puts the two packs into a linked launcher image as its RT_RCDATA resources
// "PACKX64" and "PACKX86", ready for signing. Used by 'embed' and 'release'.
#pragma once

#include <string>

#include <vector>

#include "common/tool_error.h"
#include "pe/pe_bytes.h"
#include "release/release_resources.h"

struct EmbedInput {
    std::string label;  // the pack's file, for messages
    Bytes bytes;
};

// A warning of a pack's check: a delay-loaded DLL that is missing.
struct EmbedWarning {
    std::string label;  // the pack's
    std::string message;
    std::vector<Hint> hints{};  // what helps, for the command to say
};

enum class PackCheckBeforeEmbedding {
    Checked,  // each pack is checked for its slot first (pack/pack_check.h)
    Skipped,  // the packs were checked when they were built, or are broken on purpose
};

// Everything one embedding takes, in one place: a caller that re-embeds a released file (to
// show it is this build's launcher) fills the same fields from what that file carries.
struct EmbedRequest {
    std::string imagePath;  // the linked launcher
    EmbedInput x64, x86;    // the packs; with x86Only, x64 is not used
    bool x86Only = false;   // a tool with no 64-bit build: the x86 pack in both slots
    PackCheckBeforeEmbedding check = PackCheckBeforeEmbedding::Checked;
    std::vector<std::string> allowMissing;  // as for check_pack
    ReleaseResources resources;             // the version resource and icon over the linked launcher's
};

// The released (unsigned) image: the linked image with both packs added. Throws ToolError
// naming the pack or the image at fault. The checks' warnings go to *warnings when given.
Bytes embed_packs(EmbedRequest request, std::vector<EmbedWarning>* warnings = nullptr);

// The largest image or pack embed reads: PE sizes are 32-bit.
const uint64_t kMaxImageBytes = 0xFFFFFFFFu;
