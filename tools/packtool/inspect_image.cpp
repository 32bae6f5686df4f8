/*
 * Lists a Windows image's resources, runs inspect_pack over each embedded pack and then compares
 * the image's declared facts with a release's. Bad packs don't stop the comparison of facts, so
 * one run shows the errors of both. A PeError ends the run with kExitFailure, leaving on out what
 * was already printed.
 */
#include "inspect_image.h"

#include "command_line.h"
#include "file_io.h"
#include "inspect_command.h"
#include "pe_facts.h"

namespace {

const uint64_t kMaxImageBytes = 0xFFFFFFFFu;

bool is_pack(const Resource& r) { return !r.type.named && r.type.id == kRtRcdata && r.name.named; }

// Drops the first and last character of describe's text, the quotes around a name: for PACKX64, 9
// characters become 7. is_pack lets only named keys get here.
std::string name_text(const ResourceKey& key) {
    std::string quoted = describe(key);
    return quoted.substr(1, quoted.size() - 2);
}

// Each pack as 'inspect' shows a pack file; false if any would fail to extract.
bool inspect_packs(const std::string& path, const std::vector<Resource>& resources, std::ostream& out,
                   std::ostream& err) {
    bool allGood = true;
    for (const Resource& r : resources) {
        if (!is_pack(r)) continue;
        out << "\n";
        // inspect_pack stands left of && so that it still runs after an earlier pack has failed.
        allGood = inspect_pack(path + " resource " + name_text(r.name), r.data, out, err) == kExitOk && allGood;
    }
    return allGood;
}

}  // namespace

int inspect_image(const std::string& path, std::ostream& out, std::ostream& err, bool expectSigned) {
    Bytes bytes;
    std::string problem;
    if (!read_file(path, kMaxImageBytes, &bytes, &problem)) {
        err << "error: " << path << " " << problem << "\n";
        return kExitFailure;
    }
    try {
        PeImage image = parse_pe(std::move(bytes));
        std::vector<Resource> resources = read_resources(image);
        out << "image " << path << ": " << image.bytes.size() << " bytes\nresources: " << resources.size() << "\n";
        for (const Resource& r : resources) out << "  " << resource_label(r) << "\n";
        bool packsGood = inspect_packs(path, resources, out, err);

        std::vector<FactMismatch> mismatches = check_release_facts(image, resources, expectSigned);
        for (const FactMismatch& m : mismatches)
            err << "error: " << path << ": " << m.fact << ": expected " << m.expected << ", found " << m.found << "\n";
        return packsGood && mismatches.empty() ? kExitOk : kExitFailure;
    } catch (const PeError& e) {
        err << "error: " << path << ": " << e.what() << "\n";
        return kExitFailure;
    }
}
