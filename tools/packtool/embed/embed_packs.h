// Embedding: puts the two packs into a linked launcher image as its RT_RCDATA resources
// "PACKX64" and "PACKX86", ready for signing. Used by 'embed' and 'release'.
#pragma once

#include <string>

#include <vector>

#include "common/tool_error.h"
#include "pe/pe_bytes.h"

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

// The released (unsigned) image: the linked image at imagePath with both packs added.
// Throws ToolError naming the pack or the image at fault.
// allowMissing as for check_pack; the checks' warnings go to *warnings when given.
Bytes embed_packs(const std::string& imagePath, EmbedInput x64, EmbedInput x86, PackCheckBeforeEmbedding check,
                  const std::vector<std::string>& allowMissing = {}, std::vector<EmbedWarning>* warnings = nullptr);

// The largest image or pack embed reads: PE sizes are 32-bit.
const uint64_t kMaxImageBytes = 0xFFFFFFFFu;
