#include "pe/ico_file.h"

#include "common/byte_order.h"
#include "pe/pe_bytes.h"
#include "pe/pe_icons.h"

namespace {

// ICONDIR: reserved, type (1: icon), count; then the entries. An .ico entry ends with the
// image's offset in the file (32 bits), a group's entry with its RT_ICON's ID (16 bits).
const size_t kDirBytes = 6;
const size_t kFileEntryBytes = 16;
const size_t kGroupEntryBytes = 14;
const uint16_t kTypeIcon = 1;

IconFileImage entry_fields(const Bytes& bytes, uint64_t at) {
    IconFileImage image;
    require_fits(bytes, at, 12, "an icon entry");
    image.width = bytes[at];
    image.height = bytes[at + 1];
    image.colourCount = bytes[at + 2];
    image.planes = get_u16(bytes, at + 4, "an icon entry");
    image.bitCount = get_u16(bytes, at + 6, "an icon entry");
    return image;
}

uint16_t directory_count(const Bytes& bytes, const char* what) {
    require_fits(bytes, 0, kDirBytes, what);
    if (get_u16(bytes, 0, what) != 0 || get_u16(bytes, 2, what) != kTypeIcon || get_u16(bytes, 4, what) == 0)
        throw PeError(std::string(what) + " does not start as an icon does (reserved 0, type 1, at least one image)");
    return get_u16(bytes, 4, what);
}

void append_le16(Bytes& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

}  // namespace

std::vector<IconFileImage> read_ico_file(const Bytes& bytes) {
    uint16_t count = directory_count(bytes, "the icon file");
    std::vector<IconFileImage> images;
    for (uint16_t i = 0; i < count; ++i) {
        uint64_t entry = kDirBytes + uint64_t(i) * kFileEntryBytes;
        IconFileImage image = entry_fields(bytes, entry);
        uint32_t size = get_u32(bytes, entry + 8, "an icon entry");
        uint32_t offset = get_u32(bytes, entry + 12, "an icon entry");
        require_fits(bytes, offset, size, "an image of the icon file");
        image.data.assign(bytes.begin() + offset, bytes.begin() + offset + size);
        images.push_back(std::move(image));
    }
    return images;
}

std::optional<std::vector<IconFileImage>> read_icon_group(const std::vector<Resource>& resources) {
    for (const Resource& group : resources) {
        if (group.type.named || group.type.id != kRtGroupIcon) continue;
        Bytes bytes = group.data;
        uint16_t count = directory_count(bytes, "the icon group");
        std::vector<IconFileImage> images;
        for (uint16_t i = 0; i < count; ++i) {
            uint64_t entry = kDirBytes + uint64_t(i) * kGroupEntryBytes;
            IconFileImage image = entry_fields(bytes, entry);
            uint16_t id = get_u16(bytes, entry + 12, "an icon group entry");
            const Resource* icon = find_icon(resources, id);
            if (icon == nullptr) throw PeError("the icon group names RT_ICON " + std::to_string(id) + ", which is not there");
            image.data = icon->data;
            images.push_back(std::move(image));
        }
        return images;
    }
    return std::nullopt;
}

std::vector<Resource> icon_resources(const std::vector<IconFileImage>& images, const ResourceKey& groupName,
                                     uint16_t language) {
    std::vector<Resource> resources;
    Bytes group;
    append_le16(group, 0);
    append_le16(group, kTypeIcon);
    append_le16(group, uint16_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const IconFileImage& image = images[i];
        uint16_t id = uint16_t(i + 1);
        group.insert(group.end(), {image.width, image.height, image.colourCount, 0});
        append_le16(group, image.planes);
        append_le16(group, image.bitCount);
        append_le32(group, uint32_t(image.data.size()));
        append_le16(group, id);
        Resource icon;
        icon.type = ResourceKey::of_id(kRtIcon);
        icon.name = ResourceKey::of_id(id);
        icon.language = language;
        icon.data = image.data;
        resources.push_back(std::move(icon));
    }
    Resource groupResource;
    groupResource.type = ResourceKey::of_id(kRtGroupIcon);
    groupResource.name = groupName;
    groupResource.language = language;
    groupResource.data = std::move(group);
    resources.push_back(std::move(groupResource));
    return resources;
}
