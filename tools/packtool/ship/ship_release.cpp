#include "ship/ship_release.h"

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <sstream>

#include "common/case_folding.h"
#include "common/file_io.h"
#include "common/output_checks.h"
#include "common/subprocess.h"
#include "embed/embed_packs.h"
#include "pack/pack_sources.h"
#include "release/release_settings.h"
#include "common/sha256.h"
#include "ship/bill_of_materials.h"
#include "ship/launcher_proof.h"
#include "ship/release_cleanup.h"
#include "ship/release_side.h"
#include "ship/signing.h"
#include "ship/signing_work.h"

namespace {

const uint64_t kMaxIconBytes = 16 << 20;  // far above any icon: 256x256 at 32 bits is 256 KiB a size

std::string listing_name(const std::string& output) { return output + ".inspect.txt"; }

// A signing setting as the vendor gave it: by its key when the release file gave it (the
// environment's wins over the file's, so the file's are those left in signSettings).
std::string setting_name(const ReleaseRequest& request, const std::string& setting) {
    for (const std::string& given : request.signSettings) {
        if (given.rfind(setting + "=", 0) != 0 || request.releaseFile.empty()) continue;
        std::string key = setting.substr(std::string("SIGN_").size());
        for (char& c : key) c = c == '_' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
        return "sign." + key + " in " + request.releaseFile;
    }
    return setting;
}

std::vector<OutputFile> release_outputs(const ReleaseRequest& request) {
    const std::string& kOtherOutput = request.names.otherOutput;
    std::vector<OutputFile> outputs = {
        {request.output, request.unsignedOnly ? "the unsigned release" : "the released file", kOtherOutput},
        {listing_name(request.output), "the release's listing", kOtherOutput},
        {bill_name(request.output), "the release's bill of materials", kOtherOutput},
    };
    if (request.unsignedOnly) return outputs;
    if (request.keepUnsigned)
        outputs.push_back({unsigned_release_name(request.output), "the unsigned release", kOtherOutput});
    std::string testRoot = test_root_output(request.output, request.signSettings);
    if (!testRoot.empty()) {
        bool named = sign_setting("SIGN_TEST_CA_OUT", request.signSettings).has_value();
        outputs.push_back({testRoot, "the test PKI's root certificate",
                           named ? "set " + setting_name(request, "SIGN_TEST_CA_OUT") + " to another path" : kOtherOutput});
    }
    std::string chainRoot = chain_root_output(request.output, request.signSettings);
    if (!chainRoot.empty()) outputs.push_back({chainRoot, "the signature chain's root certificate", kOtherOutput});
    return outputs;
}

std::vector<InputPath> release_inputs(const ReleaseRequest& request, const std::string& image) {
    std::vector<InputPath> inputs;
    for (const std::string& path : request.x64) inputs.push_back({path, request.names.x64});
    for (const std::string& path : request.x86) inputs.push_back({path, request.names.x86});
    inputs.push_back({image, request.image.empty() ? "the linked launcher" : request.names.image});
    if (!request.icon.empty()) inputs.push_back({request.icon, "the release's icon"});
    std::string script = request.signScript.empty() ? release_settings().signScript : request.signScript;
    if (!request.unsignedOnly)
        inputs.push_back({script, request.signScript.empty() ? "the signing script" : request.names.signScript});
    return inputs;
}

EmbedInput build_side(const ReleaseRequest& request, PackSlot slot, std::vector<PackSource> sources,
                      std::ostream& err) {
    ReleaseSide side{request.mainName, slot, request.jobs, request.allowMissing, std::move(sources),
                     request.output + " (" + slot_name(slot) + " pack)", request.progress};
    return {std::string("the ") + slot_name(slot) + " files", build_release_side(std::move(side), err)};
}

// Removes a step's file however the step ends.
struct RemovedAtEnd {
    const std::string& path;
    ~RemovedAtEnd() { unlink(path.c_str()); }
};

void sign(const ReleaseRequest& request, const Bytes& released, ReleaseCleanup& cleanup) {
    if (request.keepUnsigned) {
        std::string kept = unsigned_release_name(request.output);
        cleanup.uninterrupted([&] { write_file_or_refuse(kept, released); });
        sign_release(request.signScript, kept, request.output, {request.signSettings, request.releaseFile}, &cleanup);
        return;
    }
    std::string step;
    cleanup.uninterrupted([&] {
        // Named for this process, so that a later release removes it should this one be killed.
        step = write_temporary_beside(request.output, "unsigned-" + process_tag(), released);
        cleanup.add(step);  // for a signal; the end of this step removes it otherwise
    });
    RemovedAtEnd removed{step};
    sign_release(request.signScript, step, request.output, {request.signSettings, request.releaseFile}, &cleanup);
}

std::string listing_text(const ReleaseOutcome& outcome) {
    std::ostringstream text;
    print_report_text(outcome.report, text);
    if (!outcome.followedLinks.empty()) {
        text << "\nlinks followed, packed as the files they point to:\n";
        for (const PackSource& link : outcome.followedLinks)
            text << "  " << link.path << " -> " << link.linkTarget << "\n";
    }
    return text.str();
}

// Windows runs and elevates a file by double-click only when its name ends in .exe.
void refuse_name_without_exe(const ReleaseRequest& request) {
    const std::string& out = request.output;
    if (out.size() > 4 && same_ascii_name(out.substr(out.size() - 4), ".exe")) return;
    throw ToolError(out, "the released file's name does not end in .exe, and Windows neither runs nor elevates such a "
                         "file when it is double-clicked; " +
                             request.names.otherOutput + " ending in .exe (" + out + ".exe)");
}

}  // namespace

std::string unsigned_release_name(const std::string& output) {
    bool exe = output.size() > 4 && same_ascii_name(output.substr(output.size() - 4), ".exe");
    std::string stem = exe ? output.substr(0, output.size() - 4) : output;
    return stem + "-unsigned.exe";
}

ReleaseResources release_resources(const ReleaseRequest& request) {
    ReleaseResources resources;
    if (!request.versionTexts.empty()) {
        try {
            resources.version = release_version(release_settings().versionResource, request.versionTexts);
        } catch (const ToolError& e) {
            throw ToolError(request.releaseFile.empty() ? request.output : request.releaseFile, e.what());
        }
    }
    if (!request.icon.empty()) {
        try {
            resources.icon = read_ico_file(read_file_or_refuse(request.icon, kMaxIconBytes));
        } catch (const PeError& e) {
            throw ToolError(request.icon, std::string(e.what()) + ": give the release's icon as a Windows .ico file");
        }
    }
    return resources;
}

InspectOptions release_expectations(const ReleaseRequest& request) {
    InspectOptions expected;
    expected.expectSigned = !request.unsignedOnly;
    expected.allowMissing = request.allowMissing;
    expected.allowTestSignature = request.allowTestSignature;
    expected.expectX86Only = request.x86Only;
    expected.resources = release_resources(request);
    if (!request.unsignedOnly) {
        SignatureRoots roots = named_signature_roots(request.output, request.signSettings);
        expected.caFile = roots.ca;
        if (!roots.ca.empty()) expected.tsaCaFile = roots.tsa;
        expected.signDescription = sign_setting("SIGN_DESCRIPTION", request.signSettings);
        expected.signUrl = sign_setting("SIGN_URL", request.signSettings);
    }
    return expected;
}

ReleaseOutcome ship_release(const ReleaseRequest& request, std::ostream& err) {
    std::string image = request.image.empty() ? release_settings().launcherImage : request.image;
    std::vector<OutputFile> outputs = release_outputs(request);
    check_outputs(outputs, release_inputs(request, image));
    refuse_name_without_exe(request);
    std::vector<std::string> demoDefaults = demo_branding(release_settings().branding);
    if (!demoDefaults.empty() && !request.allowDemoBranding)
        throw ToolError(request.output, demo_branding_refusal(demoDefaults), {{Remedy::AllowDemoBranding}});
    remove_abandoned_signing_files(request.output);
    ReleaseResources resources = release_resources(request);  // a bad icon or version stops it here
    ReleaseCleanup cleanup;
    for (const OutputFile& output : outputs) cleanup.add(output.path);
    watch_children(&cleanup.child());
    struct Unwatched {
        ~Unwatched() { watch_children(nullptr); }
    } unwatched;
    LinksInSources links = request.followLinks ? LinksInSources::Followed : LinksInSources::Refused;
    std::vector<PackSource> x64Files = sources_of(request.x64, links), x86Files = sources_of(request.x86, links);
    ReleaseOutcome outcome;
    for (const std::vector<PackSource>* side : {&x64Files, &x86Files}) {
        for (const PackSource& file : *side)
            if (!file.linkTarget.empty()) outcome.followedLinks.push_back(file);
    }

    EmbedRequest embedding;
    embedding.image = image;
    embedding.x86Only = request.x86Only;
    if (!request.x86Only) embedding.x64 = build_side(request, PackSlot::X64, std::move(x64Files), err);
    embedding.x86 = build_side(request, PackSlot::X86, std::move(x86Files), err);
    embedding.packCheck = PackCheckBeforeEmbedding::Skipped;  // checked as built, and by the final inspection
    embedding.resources = std::move(resources);
    Bytes released = embed_packs(std::move(embedding));
    if (request.unsignedOnly)
        cleanup.uninterrupted([&] { write_file_or_refuse(request.output, released); });
    else
        sign(request, released, cleanup);

    InspectOptions gate = release_expectations(request);
    if (!request.unsignedOnly && gate.caFile.empty()) {
        SignatureRoots roots = signature_roots(request.output, request.signSettings, &cleanup);
        gate.caFile = roots.ca;
        gate.tsaCaFile = roots.tsa;
    }
    outcome.report = inspect_release(request.output, gate);
    outcome.listing = listing_name(request.output);
    std::string text = listing_text(outcome);
    cleanup.uninterrupted([&] { write_file_or_refuse(outcome.listing, Bytes(text.begin(), text.end())); });
    if (!outcome.report.passed()) return outcome;  // the cleanup removes what was written
    outcome.bill = bill_name(request.output);
    std::string bill =
        bill_of_materials(outcome.report, sha256_hex(read_file_or_refuse(request.output, kMaxImageBytes)));
    cleanup.uninterrupted([&] { write_file_or_refuse(outcome.bill, Bytes(bill.begin(), bill.end())); });
    cleanup.keep();
    return outcome;
}
