#include "commands/embed_command.h"

#include "common/file_io.h"
#include "commands/inspect_command.h"
#include "pe/pe_rebuild.h"
#include "release/release_settings.h"

const char* const kEmbedUsage =
    "usage: launcher-pack embed [--image LINKED.exe] --x64 PACKX64.bin --x86 PACKX86.bin\n"
    "                           -o RELEASED.exe [--unchecked]\n"
    "\n"
    "Adds the two packs to the linked 32-bit launcher image as RT_RCDATA resources \"PACKX64\"\n"
    "and \"PACKX86\" (neutral language), replacing any already there and keeping the other\n"
    "resources. The image must be unsigned: sign the output afterwards. LINKED.exe is by default\n"
    "the linked launcher of this build or installation.\n"
    "\n"
    "Each pack is first checked as 'inspect' checks it (layout, every entry inflated) and for its\n"
    "slot: the --x64 pack's main executable must be an AMD64 program, the --x86 pack's an i386\n"
    "one, and neither may carry a library of the other processor. --unchecked skips that, to\n"
    "build images that carry deliberately broken packs. The same inputs give the same output.\n";

namespace {

const uint64_t kMaxImageBytes = 0xFFFFFFFFu;

struct EmbedOptions {
    std::string image, x64, x86, output;
    bool unchecked = false;
};

EmbedOptions parse_options(const CommandArgs& args) {
    static const std::vector<OptionSpec> options = {{"--image", nullptr, true},
                                                    {"--x64", nullptr, true},
                                                    {"--x86", nullptr, true},
                                                    {"--output", "-o", true},
                                                    {"--unchecked", nullptr, false}};
    EmbedOptions o;
    for (const ParsedItem& item : parse_args(args, options)) {
        if (item.option.empty()) throw UsageError("unexpected argument '" + item.value + "'");
        if (item.option == "--image")
            o.image = item.value;
        else if (item.option == "--x64")
            o.x64 = item.value;
        else if (item.option == "--x86")
            o.x86 = item.value;
        else if (item.option == "--output")
            o.output = item.value;
        else if (item.option == "--unchecked")
            o.unchecked = true;
    }
    if (o.x64.empty() || o.x86.empty() || o.output.empty()) throw UsageError("embed needs --x64, --x86 and -o");
    return o;
}

Bytes read_input(const std::string& path) {
    Bytes bytes;
    std::string problem;
    if (!read_file(path, kMaxImageBytes, &bytes, &problem)) throw ToolError(path, problem);
    return bytes;
}

// The launcher's own check of a pack for its slot. Every problem is named; the last line says
// what was refused.
void check_pack(const EmbedInput& pack, PackSlot slot) {
    std::vector<Problem> problems;
    inspect_pack_bytes(pack.label, pack.bytes, slot, &problems);
    if (problems.empty()) return;
    std::string message;
    for (const Problem& p : problems) message += (message.empty() ? "" : "; ") + p.message;
    throw ToolError(pack.label,
                    message + "; refusing to embed it as the " + slot_name(slot) +
                        " pack: the launcher could not start the tool from it (--unchecked embeds it anyway)");
}

Resource pack_resource(PackSlot slot, Bytes pack) {
    Resource r;
    r.type = ResourceKey::of_id(kRtRcdata);
    r.name = ResourceKey::of_name(slot_resource_name(slot));
    r.language = 0;  // neutral: found under every user-interface language
    r.data = std::move(pack);
    return r;
}

// The linked image, checked to be what embed can rewrite.
PeImage load_linked_image(const std::string& path) {
    PeImage image;
    try {
        image = parse_pe(read_input(path));
    } catch (const PeError& e) {
        throw ToolError(path, e.what());
    }
    if (image.machine != kMachineI386) {
        throw ToolError(path,
                        "machine " + hex(image.machine, 4) + " is not i386 (0x14C); the launcher image is 32-bit x86");
    }
    return image;
}

}  // namespace

Bytes embed_packs(const std::string& imagePath, EmbedInput x64, EmbedInput x86, bool unchecked) {
    if (!unchecked) {
        check_pack(x64, PackSlot::X64);
        check_pack(x86, PackSlot::X86);
    }
    PeImage image = load_linked_image(imagePath);
    try {
        std::vector<Resource> resources = read_resources(image);
        put_resource(resources, pack_resource(PackSlot::X64, std::move(x64.bytes)));
        put_resource(resources, pack_resource(PackSlot::X86, std::move(x86.bytes)));
        return rebuild_with_resources(image, resources);
    } catch (const PeError& e) {
        throw ToolError(imagePath, e.what());
    }
}

int embed_command(const CommandArgs& args, std::ostream& out, std::ostream&) {
    EmbedOptions o = parse_options(args);
    if (o.image.empty()) o.image = release_settings().launcherImage;
    Bytes released = embed_packs(o.image, {o.x64, read_input(o.x64)}, {o.x86, read_input(o.x86)}, o.unchecked);
    std::string problem;
    if (!write_file_replacing(o.output, released, &problem)) throw ToolError(o.output, problem);
    out << "wrote " << o.output << ": " << count_of(released.size(), "byte", "bytes") << "\n";
    return kExitOk;
}
