#include "embed/embed_packs.h"

#include <algorithm>

#include "common/file_io.h"
#include "common/joined.h"
#include "common/sha256.h"
#include "common/tool_error.h"
#include "pack/pack_check.h"
#include "pe/pe_rebuild.h"
#include "release/release_checks.h"
#include "release/release_settings.h"

namespace {

// What helps with every problem of a check: each one's remedies, and skipping the checks only
// when it is harmless for every problem (else the image would carry a pack that can only fail).
std::vector<Hint> refusal_hints(const PackCheck& check) {
    std::vector<Hint> hints;
    bool allSkippable = true;
    for (size_t i = 0; i < check.problems.size(); ++i) {
        auto found = check.problemHints.find(i);
        std::vector<Hint> own = found == check.problemHints.end() ? std::vector<Hint>{} : found->second;
        allSkippable = allSkippable && std::find(own.begin(), own.end(), Hint{Remedy::SkipChecks}) != own.end();
        for (const Hint& hint : own)
            if (hint.remedy != Remedy::SkipChecks) hints.push_back(hint);
    }
    if (allSkippable) hints.push_back({Remedy::SkipChecks});
    return hints;
}

// The launcher's own check of a pack for its slot. Every problem is named; the last words say
// what was refused.
void refuse_broken_pack(const EmbedInput& pack, PackSlot slot, const std::vector<std::string>& allowMissing,
                        std::vector<EmbedWarning>* warnings) {
    PackCheck check = check_pack(pack.bytes, slot, allowMissing);
    if (warnings) {
        for (size_t i = 0; i < check.warnings.size(); ++i) {
            auto hints = check.warningHints.find(i);
            warnings->push_back({pack.label, check.warnings[i],
                                 hints == check.warningHints.end() ? std::vector<Hint>{} : hints->second});
        }
    }
    if (check.passed()) return;
    throw ToolError(pack.label,
                    joined(check.problems, "; ") + "; refusing to embed it as the " + slot_name(slot) +
                        " pack: the launcher could not start the tool from it",
                    refusal_hints(check));
}

// The launcher's resources of these types give way to the release's own.
void replace_types(std::vector<Resource>& resources, std::initializer_list<uint16_t> types,
                   const std::vector<Resource>& own) {
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [&](const Resource& r) {
                                       return !r.type.named &&
                                              std::find(types.begin(), types.end(), r.type.id) != types.end();
                                   }),
                    resources.end());
    for (const Resource& r : own) put_resource(resources, r);
}

Resource pack_resource(PackSlot slot, Bytes pack) { return rcdata_resource(slot_resource_name(slot), std::move(pack)); }

// The linked image, checked to be what embed can rewrite.
PeImage load_linked_image(const std::string& path) {
    PeImage image;
    try {
        image = parse_pe(read_file_or_refuse(path, kMaxImageBytes));
    } catch (const PeError& e) {
        throw ToolError(path, e.what());
    }
    if (image.machine != kMachineI386) {
        throw ToolError(path,
                        "machine " + hex(image.machine, 4) + " is not i386 (0x14C); the launcher image is 32-bit x86");
    }
    return image;
}

// The released image is checked as 'inspect --unsigned' checks it, all but the packs: embed
// never writes what inspect refuses.
void refuse_what_inspect_refuses(const std::string& imagePath, const Bytes& released, const ReleaseResources& set) {
    std::vector<std::string> problems;
    try {
        PeImage image = parse_pe(released);
        std::vector<Resource> resources = read_resources(image);
        const ReleaseSettings& settings = release_settings();
        ReleaseExpectations expected = settings.expected;
        BrandingExpectations branding = branding_of(settings);
        expect_release_resources(set, expected, branding);
        ImageCheck check = check_image(image, resources, false, expected, branding);
        if (std::optional<std::string> other = another_builds_launcher(check))
            throw ToolError(imagePath, *other + ": embed into the launcher linked by this build (" +
                                           release_settings().file + "), or use the launcher-pack of the build "
                                           "that linked this one");
        problems = failed_facts(check.facts);
        for (const std::string& p : failed_facts(check.branding)) problems.push_back(p);
    } catch (const PeError& e) {
        problems.push_back(e.what());
    }
    if (problems.empty()) return;
    throw ToolError(
        imagePath,
        joined(problems, "; ") +
            "; refusing to embed: the inspection of the unsigned release would refuse the result (embed into the "
            "launcher linked by the build of " +
            release_settings().file + ")");
}

}  // namespace

void refuse_another_launcher(const std::string& path, const Bytes& bytes) {
    const ReleaseSettings& settings = release_settings();
    if (settings.launcherImageSha256.empty()) {
        throw ToolError(path, "this build linked no launcher (" + settings.file +
                                  " records none), so no image can be told to be its own: release with a build "
                                  "of the Windows side");
    }
    std::string found = sha256_hex(bytes);
    if (found == settings.launcherImageSha256) return;
    throw ToolError(path, "is not this build's linked launcher: its SHA-256 is " + found + ", the launcher linked by " +
                              "the build of " + settings.file + " has " + settings.launcherImageSha256 +
                              "; give that launcher (" + settings.launcherImage + "), or leave out --image");
}

Bytes embed_packs(EmbedRequest request, std::vector<EmbedWarning>* warnings) {
    // An x86-only tool: the one pack serves 64-bit Windows too (WOW64 runs it), checked as x86.
    if (request.x86Only) request.x64 = request.x86;
    if (request.packCheck == PackCheckBeforeEmbedding::Checked) {
        refuse_broken_pack(request.x64, request.x86Only ? PackSlot::X86 : PackSlot::X64, request.allowMissing,
                           request.x86Only ? nullptr : warnings);
        refuse_broken_pack(request.x86, PackSlot::X86, request.allowMissing, warnings);
    }
    PeImage image = load_linked_image(request.image);
    if (request.imageCheck == LinkedImageCheck::ThisBuilds) refuse_another_launcher(request.image, image.bytes);
    Bytes released;
    try {
        std::vector<Resource> resources = with_release_resources(read_resources(image), request.resources);
        if (request.version) replace_types(resources, {kRtVersion}, {*request.version});
        if (!request.icon.empty()) replace_types(resources, {kRtGroupIcon, kRtIcon}, request.icon);
        put_resource(resources, pack_resource(PackSlot::X64, std::move(request.x64.bytes)));
        put_resource(resources, pack_resource(PackSlot::X86, std::move(request.x86.bytes)));
        released = rebuild_with_resources(image, resources);
    } catch (const PeError& e) {
        throw ToolError(request.image, e.what());
    }
    if (request.checkResult) refuse_what_inspect_refuses(request.image, released, request.resources);
    return released;
}
