/*
 * Runs the embed command from its arguments to the output file and reports failures as "error: "
 * lines on err with kExitFailure. embed_command loads and checks the image, reads both packs,
 * checks them unless --unchecked is given, rebuilds the image with the packs as resources and
 * writes it last, so an earlier failure leaves the output path untouched. The helpers that return
 * false have already printed their message, so the caller just passes the failure on. Wrong
 * arguments are different: they leave as a UsageError.
 */
#include "embed_command.h"

#include "file_io.h"
#include "inspect_command.h"
#include "pe_rebuild.h"

const char* const kEmbedUsage =
    "usage: launcher-pack embed --image LINKED.exe --x64 PACKX64.bin --x86 PACKX86.bin\n"
    "                           -o RELEASED.exe [--unchecked]\n"
    "\n"
    "Adds the two packs to the linked 32-bit launcher image as RT_RCDATA resources \"PACKX64\"\n"
    "and \"PACKX86\" (neutral language), replacing any already there and keeping the other\n"
    "resources. The image must be unsigned: sign the output afterwards. Each pack is first\n"
    "checked as 'inspect' checks it (layout, every entry inflated); --unchecked skips that, to\n"
    "build images that carry deliberately broken packs. The same inputs give the same output.\n";

namespace {

// Limits the image and the packs alike to 4 GiB less one byte, the most that a 32-bit size can
// state.
const uint64_t kMaxImageBytes = 0xFFFFFFFFu;

struct EmbedOptions {
    std::string image, x64, x86, output;
    bool unchecked = false;
};

EmbedOptions parse_options(const CommandArgs& args) {
    EmbedOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // option_value gets the address of i so that the loop can go on after the option's value.
        // A repeated option overwrites the earlier one: with --x64 a.bin --x64 b.bin, b.bin is
        // used.
        if (arg == "--image") o.image = option_value(args, &i);
        else if (arg == "--x64") o.x64 = option_value(args, &i);
        else if (arg == "--x86") o.x86 = option_value(args, &i);
        else if (arg == "-o" || arg == "--output") o.output = option_value(args, &i);
        else if (arg == "--unchecked") o.unchecked = true;
        else throw UsageError("unexpected argument '" + arg + "'");
    }
    // An empty value counts as a missing option.
    if (o.image.empty() || o.x64.empty() || o.x86.empty() || o.output.empty())
        throw UsageError("embed needs --image, --x64, --x86 and -o");
    return o;
}

bool read_input(const std::string& path, Bytes* bytes, std::ostream& err) {
    std::string problem;
    if (read_file(path, kMaxImageBytes, bytes, &problem)) return true;
    err << "error: " << path << " " << problem << "\n";
    return false;
}

// The launcher's own check of a pack, with its messages; the listing is not wanted here.
bool pack_is_extractable(const std::string& path, const Bytes& pack, std::ostream& err) {
    // A stream without a buffer is in a failed state from the start, so what is written to it is
    // dropped.
    std::ostream discard(nullptr);
    if (inspect_pack(path, pack, discard, err) == kExitOk) return true;
    err << "error: " << path << ": refusing to embed a pack that the launcher could not extract"
        << " (--unchecked embeds it anyway)\n";
    return false;
}

Resource pack_resource(const char* name, Bytes pack) {
    Resource r;
    r.type = ResourceKey::of_id(kRtRcdata);
    r.name = ResourceKey::of_name(name);
    r.language = 0;  // neutral: found under every user-interface language
    r.data = std::move(pack);
    return r;
}

// The linked image, checked to be what embed can rewrite.
bool load_linked_image(const std::string& path, PeImage* image, std::ostream& err) {
    Bytes bytes;
    if (!read_input(path, &bytes, err)) return false;
    try {
        *image = parse_pe(std::move(bytes));
    } catch (const PeError& e) {
        err << "error: " << path << ": " << e.what() << "\n";
        return false;
    }
    if (image->machine != kMachineI386) {
        err << "error: " << path << ": machine " << hex(image->machine, 4)
            << " is not i386 (0x14C); the launcher image is 32-bit x86\n";
        return false;
    }
    // The security directory points to the certificate table, so a size other than 0 means a
    // signature, which changing the image would break.
    if (directory(*image, kDirSecurity).size != 0) {
        err << "error: " << path << ": the image is already signed; embed into the unsigned"
            << " linked file, then sign the result\n";
        return false;
    }
    return true;
}

}  // namespace

int embed_command(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    EmbedOptions o = parse_options(args);
    PeImage image;
    if (!load_linked_image(o.image, &image, err)) return kExitFailure;
    Bytes x64, x86;
    // The || stops at the first pack that can't be read, so one error is printed even when both
    // are missing.
    if (!read_input(o.x64, &x64, err) || !read_input(o.x86, &x86, err)) return kExitFailure;
    if (!o.unchecked) {
        // Both checks run before either result is tested, so that a user with two broken packs
        // sees the messages for both.
        bool x64Ok = pack_is_extractable(o.x64, x64, err);
        bool x86Ok = pack_is_extractable(o.x86, x86, err);
        if (!x64Ok || !x86Ok) return kExitFailure;
    }

    Bytes released;
    try {
        std::vector<Resource> resources = read_resources(image);
        put_resource(resources, pack_resource("PACKX64", std::move(x64)));
        put_resource(resources, pack_resource("PACKX86", std::move(x86)));
        released = rebuild_with_resources(image, resources);
    } catch (const PeError& e) {
        err << "error: " << o.image << ": " << e.what() << "\n";
        return kExitFailure;
    }
    std::string problem;
    if (!write_file_replacing(o.output, released, &problem)) {
        err << "error: " << o.output << " " << problem << "\n";
        return kExitFailure;
    }
    out << "wrote " << o.output << ": " << released.size() << " bytes\n";
    return kExitOk;
}
