#include "ship/ship_release.h"

#include <fstream>

#include "common/file_io.h"
#include "embed/embed_packs.h"
#include "inspect/inspect_file.h"
#include "pack/pack_sources.h"
#include "release/release_settings.h"
#include "ship/signing.h"

namespace {

EmbedInput build_side(const ReleaseRequest& request, PackSlot slot, std::ostream& err) {
    PackRequest pack;
    pack.mainName = request.mainName;
    pack.outputPath = request.output + " (" + slot_name(slot) + " pack)";
    pack.slot = slot;
    pack.jobs = request.jobs;
    pack.progress = request.progress;
    pack.sources = sources_of(slot == PackSlot::X64 ? request.x64 : request.x86);
    return {std::string("the ") + slot_name(slot) + " files", build_pack(pack, err).bytes};
}

std::string unsigned_name(const std::string& output) {
    std::string stem =
        output.size() > 4 && output.substr(output.size() - 4) == ".exe" ? output.substr(0, output.size() - 4) : output;
    return stem + "-unsigned.exe";
}

}  // namespace

ReleaseOutcome ship_release(const ReleaseRequest& request, std::ostream& err) {
    EmbedInput x64 = build_side(request, PackSlot::X64, err);
    EmbedInput x86 = build_side(request, PackSlot::X86, err);
    std::string image = request.image.empty() ? release_settings().launcherImage : request.image;
    Bytes released = embed_packs(image, std::move(x64), std::move(x86), PackCheckBeforeEmbedding::Skipped);
    std::string unsignedFile = request.unsignedOnly ? request.output : unsigned_name(request.output);
    write_file_or_refuse(unsignedFile, released);
    if (!request.unsignedOnly) sign_release(request.signScript, unsignedFile, request.output);

    InspectOptions gate;
    gate.expectSigned = !request.unsignedOnly;
    gate.allowTestSignature = request.allowTestSignature;
    if (!request.unsignedOnly) {
        SignatureRoots roots = signature_roots(request.output);
        gate.caFile = roots.ca;
        gate.tsaCaFile = roots.tsa;
    }
    ReleaseOutcome outcome{inspect_file(request.output, gate), request.output + ".inspect.txt"};
    std::ofstream listing(outcome.listing);
    print_report_text(outcome.report, listing);
    return outcome;
}
