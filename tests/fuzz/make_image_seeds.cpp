// Writes the crafted images and packs that the image fuzzers start from:
//   make_image_seeds seeds DIR            plain images, with and without packs
//   make_image_seeds regressions DIR      the crafted inputs committed in image_regressions/
//   make_image_seeds many-entry-pack FILE a 10,000-entry pack (too large to commit)
#include <stdio.h>

#include <string>

#include "tests/pe/crafted_images.h"
#include "pe/pe_rebuild.h"

namespace {

bool write(const std::string& path, const Bytes& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && fclose(f) != 0) ok = false;
    if (!ok) fprintf(stderr, "make_image_seeds: can't write %s\n", path.c_str());
    return ok;
}

Bytes with_packs(const Bytes& linked) {
    PeImage image = parse_pe(linked);
    std::vector<Resource> resources = read_resources(image);
    for (const char* name : {"PACKX64", "PACKX86"}) put_resource(resources, rcdata_resource(name, many_entry_pack(2)));
    return rebuild_with_resources(image, resources);
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc == 3 ? argv[1] : "";
    std::string to = argc == 3 ? argv[2] : "";
    if (mode == "seeds") {
        Bytes plain = image_with_resources(linked_resources());
        return write(to + "/plain.exe", plain) && write(to + "/with-packs.exe", with_packs(plain)) ? 0 : 1;
    }
    if (mode == "regressions") {
        bool ok = write(to + "/fan-out-types.exe", fan_out_tree_image(false)) &&
                  write(to + "/fan-out-packx64.exe", fan_out_tree_image(true)) &&
                  write(to + "/file-alignment-1gib.exe", huge_file_alignment_image()) &&
                  write(to + "/empty-last-resource.exe", empty_last_resource_image());
        return ok ? 0 : 1;
    }
    if (mode == "many-entry-pack") return write(to, many_entry_pack(10000)) ? 0 : 1;
    fprintf(stderr, "usage: make_image_seeds seeds|regressions DIR, or make_image_seeds many-entry-pack FILE\n");
    return 2;
}
