// The resource tree of a PE image (type, then name or ID, then language, then the data) as a
// flat list, read from an image and written back as the contents of a new .rsrc section.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "common/case_folding.h"
#include "pe/pe_image.h"

const uint16_t kRtIcon = 3;
const uint16_t kRtRcdata = 10;
const uint16_t kRtGroupIcon = 14;
const uint16_t kRtVersion = 16;
const uint16_t kRtManifest = 24;

// A type or a name: either a string (UTF-16) or a 16-bit ID.
struct ResourceKey {
    bool named = false;
    std::u16string name;
    uint16_t id = 0;

    static ResourceKey of_id(uint16_t id);
    static ResourceKey of_name(const std::string& ascii);
};

// A resource's bytes: a view into the image file they were read from, which must outlive it,
// or bytes of its own (a pack being added). Reading an image copies no resource data.
class ResourceData {
  public:
    ResourceData() = default;
    ResourceData(Bytes owned);  // implicit: a pack's bytes become a resource's data
    static ResourceData view(const uint8_t* bytes, size_t size);

    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const uint8_t* begin() const { return bytes_; }
    const uint8_t* end() const { return bytes_ + size_; }
    uint8_t operator[](size_t i) const { return bytes_[i]; }
    bool operator==(const ResourceData& other) const;
    // A copy, for callers that take a byte vector (the check of a pack that is listed).
    operator Bytes() const { return Bytes(begin(), end()); }

  private:
    std::shared_ptr<const Bytes> owned_;
    const uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
};

struct Resource {
    ResourceKey type;
    ResourceKey name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    ResourceData data;
};

// An RT_RCDATA resource named name (upper case, as the packs are stored), in the neutral
// language, so that a lookup under any user-interface language finds it.
Resource rcdata_resource(const std::string& name, ResourceData data = {});

// "PACKX64" for a name, "101" for an ID.
std::string describe(const ResourceKey& key);

bool same_key(const ResourceKey& a, const ResourceKey& b);

// Every resource of the image, in the order of the tree, its data a view into image.bytes.
// Empty when the image has no resource directory. Throws PeError for a tree that is cut short,
// nested other than three levels deep, or whose data lies outside the sections, and for one
// that could make reading outgrow the file: a table or data entry reached twice (shared or
// looping), more tables, entries and names than its section holds, resources whose data
// overlap. Every table, entry and name is read once, so the work is linear in the section.
std::vector<Resource> read_resources(const PeImage& image);
// The resources are views into the image's bytes: an image that is about to go can't be read.
std::vector<Resource> read_resources(const PeImage&& image) = delete;

// The same of an image of either width (PE32 or PE32+) whose layout read_pe_layout read from bytes;
// the views are into bytes.
std::vector<Resource> read_resources(const Bytes& bytes, const PeLayout& layout);
std::vector<Resource> read_resources(const Bytes&& bytes, const PeLayout& layout) = delete;

// Puts resource into the list, replacing one with the same type, name and language.
void put_resource(std::vector<Resource>& resources, Resource resource);

// The bytes of a .rsrc section that starts at sectionRva and holds resources: all directory
// tables (named entries first, sorted by their upper-case names, then IDs ascending), then the
// name strings, then the data entries, then the data, each 8-aligned. Throws PeError for two
// resources with the same type, name and language.
Bytes build_resource_section(std::vector<Resource> resources, uint32_t sectionRva);

// "RT_RCDATA" for the types the launcher carries, the number for others.
std::string type_label(const ResourceKey& type);

// One line per resource: type, name or ID, language, size.
std::string resource_label(const Resource& r);
