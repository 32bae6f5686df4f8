// The images of an image's icon, as its resources declare them: the first icon group
// (RT_GROUP_ICON) names its images, each an RT_ICON holding a PNG stream or a DIB.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pe/pe_resources.h"

// One image of an icon group, as its RT_ICON data declares it.
struct IconImage {
    uint32_t width = 0, height = 0;
    uint16_t bitCount = 0;
    std::string format;  // "PNG", "DIB", or "unreadable"
};

// The RT_ICON resource of that id among resources, which an icon group names; nullptr when none.
const Resource* find_icon(const std::vector<Resource>& resources, uint16_t id);

// The images of the first icon group among resources, in the group's order; empty when there
// is none.
std::vector<IconImage> icon_images(const std::vector<Resource>& resources);

// "16x16 32-bit DIB, 256x256 32-bit PNG", or "none".
std::string describe_icon(const std::vector<IconImage>& images);
