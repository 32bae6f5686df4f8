// The resource tree of a PE image (type, then name or ID, then language, then the data) as a
// flat list, read from an image and written back as the contents of a new .rsrc section.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pe_image.h"

const uint16_t kRtIcon = 3;
const uint16_t kRtRcdata = 10;
const uint16_t kRtGroupIcon = 14;
const uint16_t kRtManifest = 24;

// A type or a name: either a string (UTF-16) or a 16-bit ID.
struct ResourceKey {
    bool named = false;
    std::u16string name;
    uint16_t id = 0;

    static ResourceKey of_id(uint16_t id);
    static ResourceKey of_name(const std::string& ascii);
};

struct Resource {
    ResourceKey type;
    ResourceKey name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    Bytes data;
};

// Windows looks names up without regard to case and stores them in upper case; ASCII letters
// are the only ones this tool's names use, so only those are folded.
std::u16string upper_case(const std::u16string& name);

// "PACKX64" for a name, "101" for an ID.
std::string describe(const ResourceKey& key);

bool same_key(const ResourceKey& a, const ResourceKey& b);

// Every resource of the image, in the order of the tree. Empty when the image has no resource
// directory. Throws PeError for a tree that is cut short, nested other than three levels deep,
// or whose data lies outside the sections.
std::vector<Resource> read_resources(const PeImage& image);

// Puts resource into the list, replacing one with the same type, name and language.
void put_resource(std::vector<Resource>& resources, Resource resource);

// The bytes of a .rsrc section that starts at sectionRva and holds resources: all directory
// tables (named entries first, sorted by their upper-case names, then IDs ascending), then the
// name strings, then the data entries, then the data, each 8-aligned. Throws PeError for two
// resources with the same type, name and language.
Bytes build_resource_section(std::vector<Resource> resources, uint32_t sectionRva);
