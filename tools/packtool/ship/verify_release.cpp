#include "ship/verify_release.h"

#include <zlib.h>

#include "common/file_io.h"
#include "common/sha256.h"
#include "common/tool_error.h"
#include "common/utf_text.h"
#include "inspect/inspect_file.h"
#include "pack/pack_contents.h"
#include "pack/pack_layout.h"
#include "pack/pack_sources.h"
#include "ship/bill_of_materials.h"
#include "ship/launcher_proof.h"
#include "ship/release_side.h"

namespace {

struct Side {
    PackSlot slot;
    std::vector<PackSource> sources;
    Bytes pack;  // made again from sources
};

Side make_side(const VerifyRequest& request, PackSlot slot, std::ostream& err) {
    Side side{slot,
              sources_of(slot == PackSlot::X64 ? request.x64 : request.x86,
                         request.followLinks ? LinksInSources::Followed : LinksInSources::Refused),
              {}};
    side.pack = build_release_side({request.mainName, slot, request.jobs, request.allowMissing, side.sources,
                                    request.released + " (" + slot_name(slot) + " pack, made again)", false},
                                   err);
    return side;
}

std::string file_words(const std::vector<uint8_t>& data) {
    return count_of(data.size(), "byte", "bytes") + ", sha256 " + sha256_hex(data);
}

// The first difference between the released file's pack and the one made again, entry by entry;
// unset when the two are the same bytes.
std::optional<VerifyOutcome> pack_difference(const VerifyRequest& request, const Side& side, const Bytes& released) {
    if (released == side.pack) return std::nullopt;
    std::string label = std::string(slot_name(side.slot)) + " side";
    VerifyOutcome outcome;
    outcome.file = request.released;
    std::string fault;
    std::optional<PackContents> theirs = read_pack_contents(released, &fault),
                                mine = read_pack_contents(side.pack, &fault);
    if (!theirs || !mine) {
        outcome.difference = label + ": the released file's pack can't be read (" + fault + ")";
        return outcome;
    }
    if (theirs->mainName != mine->mainName) {
        outcome.difference = label + ": the main executable is \"" + display_text(theirs->mainName) +
                             "\" in the released file, \"" + display_text(mine->mainName) + "\" from the files given";
        return outcome;
    }
    for (size_t i = 0; i < std::max(theirs->entries.size(), mine->entries.size()); ++i) {
        if (i >= mine->entries.size()) {
            outcome.difference = label + ", entry " + std::to_string(i) + " \"" +
                                 display_text(theirs->entries[i].name) +
                                 "\": the released file carries it, and no file given is packed as it";
            return outcome;
        }
        const PackEntryContents& made = mine->entries[i];
        outcome.file = side.sources[i].path;
        std::string entry = label + ", entry " + std::to_string(i) + " \"" + display_text(made.name) + "\"";
        if (i >= theirs->entries.size()) {
            outcome.difference = entry + ": the released file doesn't carry it";
            return outcome;
        }
        const PackEntryContents& shipped = theirs->entries[i];
        if (shipped.name != made.name) {
            outcome.difference = entry + ": the released file carries \"" + display_text(shipped.name) + "\" there";
            return outcome;
        }
        if (shipped.inflateResult != Z_OK || shipped.data != made.data) {
            outcome.difference = entry + ": the released file's is " +
                                 (shipped.inflateResult == Z_OK ? file_words(shipped.data)
                                                                : std::string("damaged (it doesn't inflate)")) +
                                 ", this file is " + file_words(made.data);
            return outcome;
        }
        if (shipped.compressedSize != made.compressedSize || shipped.offset != made.offset) {
            outcome.difference = entry + ": the same file, compressed otherwise than this build compresses it";
            return outcome;
        }
    }
    outcome.file = request.released;
    outcome.difference = label + ": the pack's bytes differ outside its entries";
    return outcome;
}

// The bill beside the released file, when there is one, must be the one the file gives.
std::optional<VerifyOutcome> bill_difference(const VerifyRequest& request, const Bytes& released,
                                             std::string* checked) {
    std::string path = bill_name(request.released);
    if (!kind_at(path)) return std::nullopt;
    *checked = path;
    Bytes written = read_file_or_refuse(path, kMaxImageBytes);
    InspectOptions options;
    options.allowMissing = request.allowMissing;
    std::string expected = bill_of_materials(inspect_file(request.released, options), sha256_hex(released));
    if (std::string(written.begin(), written.end()) == expected) return std::nullopt;
    size_t line = 1;
    for (size_t i = 0; i < std::min(written.size(), expected.size()) && written[i] == uint8_t(expected[i]); ++i)
        line += expected[i] == '\n';
    VerifyOutcome outcome;
    outcome.file = path;
    outcome.difference = "the bill of materials is not the one " + request.released + " gives: first at line " +
                         std::to_string(line) + " (run 'launcher-pack release' again to write it)";
    return outcome;
}

}  // namespace

VerifyOutcome verify_release(const VerifyRequest& request, std::ostream& err) {
    Bytes released = read_file_or_refuse(request.released, kMaxImageBytes);
    EmbedRequest parts = release_parts(request.released, released);
    // An x86-only release carries its x86 pack in both slots, as release --x86-only made it.
    Side x86 = make_side(request, PackSlot::X86, err);
    Side x64 = request.x86Only ? x86 : make_side(request, PackSlot::X64, err);
    for (const auto& [side, shipped] : {std::pair{&x64, &parts.x64}, std::pair{&x86, &parts.x86}}) {
        if (std::optional<VerifyOutcome> differs = pack_difference(request, *side, shipped->bytes)) return *differs;
    }
    parts.x64.bytes = x64.pack;
    parts.x86.bytes = x86.pack;
    LauncherIdentity launcher = compare_with_this_builds_launcher(released, parts);
    VerifyOutcome outcome;
    outcome.launcherSha256 = launcher.sha256;
    outcome.file = request.released;
    if (!launcher.thisBuilds) {
        outcome.difference = "launcher: not this build's: " + launcher.difference;
        return outcome;
    }
    if (std::optional<VerifyOutcome> differs = bill_difference(request, released, &outcome.bill)) return *differs;
    outcome.matches = true;
    return outcome;
}
