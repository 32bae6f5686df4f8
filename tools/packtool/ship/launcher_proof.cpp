#include "ship/launcher_proof.h"

#include <algorithm>

#include "common/file_io.h"
#include "common/hex.h"
#include "common/sha256.h"
#include "inspect/inspect_file.h"
#include "pack/pack_layout.h"
#include "release/release_settings.h"

namespace {

bool is_type(const Resource& r, uint16_t type) { return !r.type.named && r.type.id == type; }

std::vector<Resource> of_types(const std::vector<Resource>& resources, std::initializer_list<uint16_t> types) {
    std::vector<Resource> found;
    for (const Resource& r : resources)
        if (std::any_of(types.begin(), types.end(), [&](uint16_t t) { return is_type(r, t); })) found.push_back(r);
    return found;
}

bool same_resources(const std::vector<Resource>& a, const std::vector<Resource>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Resource& x, const Resource& y) {
        return same_key(x.type, y.type) && same_key(x.name, y.name) && x.language == y.language && x.data == y.data;
    });
}

const Resource* pack_resource(const std::vector<Resource>& resources, PackSlot slot) {
    for (const Resource& r : resources)
        if (is_type(r, kRtRcdata) && r.name.named && same_key(r.name, ResourceKey::of_name(slot_resource_name(slot))))
            return &r;
    return nullptr;
}

// The file as it was before signing: the certificate table cut out, its directory entry and the
// header checksum zeroed (what signing writes; the checksum of the unsigned file is zeroed too).
Bytes unsigned_form(const Bytes& file) {
    PeImage image = parse_pe(file);
    Bytes out = image.bytes;
    FileRange table = certificate_table(image);
    // A directory entry that points at no table within the file stays, and so differs.
    if (table.size != 0 && uint64_t(table.offset) + table.size <= out.size()) {
        out.erase(out.begin() + table.offset, out.begin() + table.offset + table.size);
        put_u32(out, image.directoriesOffset + 8 * kDirSecurity, 0);
        put_u32(out, image.directoriesOffset + 8 * kDirSecurity + 4, 0);
    }
    put_u32(out, checksum_offset(image), 0);
    return out;
}

// The first resource that one image has and the other lacks or holds other bytes in.
std::string differing_resource(const PeImage& made, const PeImage& released) {
    std::vector<Resource> a = read_resources(made), b = read_resources(released);
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size() && i < b.size() && same_resources({a[i]}, {b[i]})) continue;
        const Resource& r = i < a.size() ? a[i] : b[i];
        return "resource " + resource_label(r);
    }
    return "the resource section's layout";
}

// Which part of the headers holds offset at.
std::string header_part(const PeImage& image, uint64_t at) {
    const uint64_t fileHeader = image.optionalHeaderOffset - 20, directories = image.directoriesOffset;
    if (at < fileHeader - 4) return "the DOS header or stub";
    if (at < fileHeader) return "the PE signature";
    if (at < image.optionalHeaderOffset) return "the file header";
    if (at < directories) return "the optional header";
    if (at < directories + 8 * image.directories.size())
        return "the optional header's data directory " + std::to_string((at - directories) / 8);
    for (const Section& s : image.sections)
        if (at >= s.headerOffset && at < s.headerOffset + 40) return "the section table's entry of " + s.name;
    return "the headers' padding";
}

// Where made and released first differ, in the words of the image: a header, a section (a
// resource of .rsrc), the bytes after the last section.
std::string first_difference(const Bytes& made, const Bytes& released) {
    auto mismatch = std::mismatch(made.begin(), made.end(), released.begin(), released.end());
    uint64_t at = uint64_t(mismatch.first - made.begin());
    std::string where = " (first at offset " + hex(uint32_t(at)) + ")";
    if (mismatch.first == made.end())
        return "the released file has " + std::to_string(released.size() - made.size()) +
               " bytes more, after the launcher's last section" + where;
    if (mismatch.second == released.end()) return "the released file ends early, at " + std::to_string(at) + " bytes";
    PeImage mine = parse_pe(made);
    if (at < mine.optional.sizeOfHeaders) return header_part(mine, at) + " differs" + where;
    for (const Section& s : mine.sections) {
        if (at < s.pointerToRawData || at - s.pointerToRawData >= s.sizeOfRawData) continue;
        if (s.name != ".rsrc") return "the " + s.name + " section differs" + where;
        try {
            PeImage theirs = parse_pe(released);
            return differing_resource(mine, theirs) + " differs" + where;
        } catch (const PeError&) {
            return "the .rsrc section differs" + where;
        }
    }
    return "the bytes after the last section differ" + where;
}

}  // namespace

Bytes this_builds_launcher() {
    const ReleaseSettings& settings = release_settings();
    if (settings.launcherImageSha256.empty() || settings.launcherImage.empty())
        throw ToolError(settings.file, "this build linked no launcher, so no file can be proven to carry it");
    Bytes linked = read_file_or_refuse(settings.launcherImage, kMaxImageBytes);
    refuse_another_launcher(settings.launcherImage, linked);
    return linked;
}

EmbedRequest release_parts(const std::string& path, const Bytes& released) {
    EmbedRequest request;
    request.image = release_settings().launcherImage;
    request.packCheck = PackCheckBeforeEmbedding::Skipped;
    request.imageCheck = LinkedImageCheck::ThisBuilds;  // the bytes embed reads, checked as it reads them
    request.checkResult = false;                        // the inspection checks the file itself
    try {
        PeImage file = parse_pe(released);
        std::vector<Resource> own = read_resources(file);
        PeImage launcher = parse_pe(this_builds_launcher());
        std::vector<Resource> linked = read_resources(launcher);
        for (PackSlot slot : {PackSlot::X64, PackSlot::X86}) {
            const Resource* pack = pack_resource(own, slot);
            if (!pack) throw ToolError(path, std::string("carries no ") + slot_resource_name(slot) + " resource");
            (slot == PackSlot::X64 ? request.x64 : request.x86) = {path + " resource " + slot_resource_name(slot),
                                                                   Bytes(pack->data)};
        }
        std::vector<Resource> version = of_types(own, {kRtVersion});
        if (version.size() == 1 && !same_resources(version, of_types(linked, {kRtVersion})))
            request.version = Resource{version[0].type, version[0].name, version[0].language, version[0].codePage,
                                       Bytes(version[0].data)};
        std::vector<Resource> icon = of_types(own, {kRtGroupIcon, kRtIcon});
        if (!same_resources(icon, of_types(linked, {kRtGroupIcon, kRtIcon})))
            for (const Resource& r : icon)
                request.icon.push_back({r.type, r.name, r.language, r.codePage, Bytes(r.data)});
    } catch (const PeError& e) {
        throw ToolError(path, e.what());
    }
    return request;
}

LauncherIdentity compare_with_this_builds_launcher(const Bytes& released, EmbedRequest request) {
    LauncherIdentity identity;
    identity.sha256 = release_settings().launcherImageSha256;
    Bytes made = unsigned_form(embed_packs(request));
    Bytes theirs = unsigned_form(released);
    if (made == theirs) {
        identity.thisBuilds = true;
        return identity;
    }
    identity.difference = first_difference(made, theirs);
    return identity;
}

InspectReport inspect_release(const std::string& path, const InspectOptions& options) {
    InspectReport report = inspect_file(path, options);
    if (report.kind != "image" || report.packs.empty()) return report;  // the problems say why
    std::string problem;
    try {
        Bytes released = read_file_or_refuse(path, kMaxPackBytes);
        report.launcher = compare_with_this_builds_launcher(released, release_parts(path, released));
        if (!report.launcher->thisBuilds)
            problem = "launcher: not this build's: " + report.launcher->difference +
                      " against this build's linked launcher (sha256 " + report.launcher->sha256 +
                      ") with the file's own packs embedded; a release carries the launcher unchanged: release it "
                      "with this build, or inspect it with the build that made it";
    } catch (const ToolError& e) {
        problem = "launcher: can't be proven this build's: " + (e.file().empty() ? "" : e.file() + ": ") + e.what();
    } catch (const PeError& e) {
        problem = std::string("launcher: can't be proven this build's: ") + e.what();
    }
    // Another build's launcher is said once, by its facts: the proof's difference is then in the
    // listing alone.
    if (!problem.empty() && !report.anotherBuildsLauncher) report.problems.push_back({path, problem});
    return report;
}
