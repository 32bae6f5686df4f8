// Embedding: puts the two packs into a linked launcher image as its RT_RCDATA resources
// "PACKX64" and "PACKX86", ready for signing. Used by 'embed' and 'release'.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/tool_error.h"
#include "pe/pe_bytes.h"
#include "pe/pe_resources.h"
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

// Whether the linked image must be this build's linked launcher (by the SHA-256 that the build
// recorded in its settings), or may be any image embed can rewrite: the packs' own checks and
// tests of other images (what comes of one fails inspect: it is not this build's launcher).
enum class LinkedImageCheck { ThisBuilds, Any };

// What a released image is made of: the one description of an embedding, for 'embed', 'release'
// and the proof that a released file is this build's launcher plus its packs (ship/
// launcher_proof.h). A new part of a release is a field here, so that the proof, which takes
// every part from the released file, embeds it as the release did.
struct EmbedRequest {
    std::string image;      // the linked launcher
    EmbedInput x64, x86;    // the packs; with x86Only, x64 is not used
    bool x86Only = false;   // a tool with no 64-bit build: the x86 pack in both slots
    ReleaseResources resources;  // a release's version resource and icon over the linked launcher's
    // A released file's own version resource and icon resources (RT_GROUP_ICON and RT_ICON), taken
    // as it carries them, in place of the linked launcher's: the proof's way of embedding what
    // 'resources' made. Unset and empty keep what 'resources' left.
    std::optional<Resource> version;
    std::vector<Resource> icon;
    PackCheckBeforeEmbedding packCheck = PackCheckBeforeEmbedding::Checked;
    LinkedImageCheck imageCheck = LinkedImageCheck::ThisBuilds;
    bool checkResult = true;                // refuse a result that 'inspect --unsigned' would refuse
    std::vector<std::string> allowMissing;  // as for check_pack
};

// The released (unsigned) image: the linked image with both packs added. Throws ToolError naming
// the pack or the image at fault. The checks' warnings go to *warnings when given.
Bytes embed_packs(EmbedRequest request, std::vector<EmbedWarning>* warnings = nullptr);

// Throws ToolError, naming path, unless bytes are this build's linked launcher: the file whose
// SHA-256 the build recorded when it linked it.
void refuse_another_launcher(const std::string& path, const Bytes& bytes);

// The largest image or pack embed reads: PE sizes are 32-bit.
const uint64_t kMaxImageBytes = 0xFFFFFFFFu;
