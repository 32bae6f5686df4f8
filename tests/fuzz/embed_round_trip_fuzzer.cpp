// Fuzzes embed's rewrite with a round trip: for any image the reader accepts, adding two small
// packs either fails with a message or gives an image that the same reader reads back clean,
// holding both packs byte for byte, no larger than the input, the packs and their alignment
// need, and that a second embed can rewrite again.
#include <stdint.h>
#include <stdlib.h>

#include "tests/pe/crafted_images.h"
#include "pe/pe_rebuild.h"

namespace {

// The largest FileAlignment the reader accepts: the most padding one section can get.
const uint64_t kMaxPadding = 0x10000;

void check(bool condition) {
    if (!condition) abort();
}

const Bytes& pack_x64() {
    static const Bytes pack = many_entry_pack(2);
    return pack;
}

const Bytes& pack_x86() {
    static const Bytes pack = many_entry_pack(1);
    return pack;
}

Resource pack_resource(const char* name, const Bytes& pack) {
    return rcdata_resource(name, ResourceData::view(pack.data(), pack.size()));
}

Bytes embed(const PeImage& image, std::vector<Resource> resources) {
    put_resource(resources, pack_resource("PACKX64", pack_x64()));
    put_resource(resources, pack_resource("PACKX86", pack_x86()));
    return rebuild_with_resources(image, resources);
}

// The pack embed puts (or replaces) under name: RT_RCDATA, neutral language.
const Resource* find(const std::vector<Resource>& resources, const char* name) {
    for (const Resource& r : resources)
        if (!r.type.named && r.type.id == kRtRcdata && same_key(r.name, ResourceKey::of_name(name)) && r.language == 0)
            return &r;
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PeImage image;
    std::vector<Resource> resources;
    Bytes released;
    try {
        image = parse_pe(Bytes(data, data + size));
        resources = read_resources(image);
        released = embed(image, resources);
    } catch (const PeError&) {
        return 0;  // refused with a message: what the command prints
    }
    // Each resource costs the rewrite at most about 80 bytes of tables, and any input resource
    // at least 24 bytes of its tree: so a few times the input, plus the packs and padding.
    check(released.size() <= 4 * size + pack_x64().size() + pack_x86().size() + 3 * kMaxPadding);

    PeImage back;
    std::vector<Resource> backResources;
    try {
        back = parse_pe(released);
        backResources = read_resources(back);
    } catch (const PeError&) {
        check(false);  // embed wrote what its own reader refuses
    }
    const Resource* x64 = find(backResources, "PACKX64");
    const Resource* x86 = find(backResources, "PACKX86");
    check(x64 && x64->data == ResourceData::view(pack_x64().data(), pack_x64().size()));
    check(x86 && x86->data == ResourceData::view(pack_x86().data(), pack_x86().size()));
    check(backResources.size() ==
          resources.size() + 2 - (find(resources, "PACKX64") != nullptr) - (find(resources, "PACKX86") != nullptr));
    try {
        embed(back, backResources);
    } catch (const PeError&) {
        check(false);  // a second embed can't rewrite the first one's output
    }
    return 0;
}
