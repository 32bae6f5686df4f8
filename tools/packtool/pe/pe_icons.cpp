#include "pe/pe_icons.h"

#include <algorithm>

namespace {

// An icon group (GRPICONDIR): three 16-bit fields, the last the number of images, then one
// 14-byte entry an image, whose last field is the ID of its RT_ICON.
const size_t kGroupCount = 4;
const size_t kGroupHeaderBytes = 6;
const size_t kGroupEntryBytes = 14;
const size_t kGroupEntryIconId = 12;

// A PNG stream: the signature, then the IHDR chunk's length and type, then its width and height
// (32-bit), bit depth and colour type (8-bit).
const uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const size_t kPngWidth = 16;
const size_t kPngHeight = 20;
const size_t kPngBitDepth = 24;
const size_t kPngColourType = 25;

// A DIB: a BITMAPINFOHEADER (its first field its own size, 40), then the pixels.
const uint32_t kBitmapInfoHeaderBytes = 40;
const size_t kDibWidth = 4;
const size_t kDibHeight = 8;
const size_t kDibBitCount = 14;

// Width, height, bit depth, colour type; bits per pixel from the colour type's channels.
IconImage png_image(const ResourceData& d) {
    IconImage image;
    image.format = "PNG";
    image.width = be32_at(d.data() + kPngWidth);
    image.height = be32_at(d.data() + kPngHeight);
    static const int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    uint8_t colourType = d[kPngColourType];
    image.bitCount = uint16_t(d[kPngBitDepth] * (colourType < 7 ? kChannels[colourType] : 0));
    return image;
}

// A DIB's height counts the XOR and AND masks, twice the icon's.
IconImage dib_image(const ResourceData& d) {
    IconImage image;
    image.format = "DIB";
    image.width = le32_at(d.data() + kDibWidth);
    image.height = le32_at(d.data() + kDibHeight) / 2;
    image.bitCount = le16_at(d.data() + kDibBitCount);
    return image;
}

IconImage icon_image(const Resource* icon) {
    if (icon != nullptr) {
        const ResourceData& d = icon->data;
        if (fits(0, kPngColourType + 1, d.size()) &&
            std::equal(std::begin(kPngSignature), std::end(kPngSignature), d.data()))
            return png_image(d);
        if (fits(0, kDibBitCount + 2, d.size()) && le32_at(d.data()) == kBitmapInfoHeaderBytes) return dib_image(d);
    }
    IconImage unreadable;
    unreadable.format = "unreadable";
    return unreadable;
}

}  // namespace

const Resource* find_icon(const std::vector<Resource>& resources, uint16_t id) {
    for (const Resource& r : resources)
        if (!r.type.named && r.type.id == kRtIcon && !r.name.named && r.name.id == id) return &r;
    return nullptr;
}

std::vector<IconImage> icon_images(const std::vector<Resource>& resources) {
    std::vector<IconImage> images;
    for (const Resource& group : resources) {
        if (group.type.named || group.type.id != kRtGroupIcon) continue;
        const ResourceData& d = group.data;
        if (!fits(0, kGroupHeaderBytes, d.size())) return images;
        size_t count = le16_at(d.data() + kGroupCount);
        for (size_t i = 0; i < count && fits(kGroupHeaderBytes, kGroupEntryBytes * (i + 1), d.size()); ++i) {
            size_t entry = kGroupHeaderBytes + kGroupEntryBytes * i;
            images.push_back(icon_image(find_icon(resources, le16_at(d.data() + entry + kGroupEntryIconId))));
        }
        return images;
    }
    return images;
}

std::string describe_icon(const std::vector<IconImage>& images) {
    std::string text;
    for (const IconImage& i : images) {
        text += text.empty() ? "" : ", ";
        text += i.format == "unreadable" ? "an unreadable image"
                                         : std::to_string(i.width) + "x" + std::to_string(i.height) + " " +
                                               std::to_string(i.bitCount) + "-bit " + i.format;
    }
    return text.empty() ? "none" : text;
}
