// An icon as Windows files hold it: an .ico file (ICONDIR, then one entry and one image each)
// and, linked into an image, an icon group (RT_GROUP_ICON) naming one RT_ICON per image. The
// same images go from one form to the other unchanged. Reading and writing only.
#pragma once

#include <stdint.h>

#include <optional>
#include <vector>

#include "pe/pe_resources.h"

// One image of an icon with the fields its directory entry gives it.
struct IconFileImage {
    uint8_t width = 0, height = 0;  // 0 stands for 256
    uint8_t colourCount = 0;
    uint16_t planes = 0, bitCount = 0;
    Bytes data;  // a DIB or a PNG stream, as it stands
};

// The images of an .ico file. Throws PeError for a file that is no icon file (reserved 0, type 1,
// at least one image) or whose entries run past its end.
std::vector<IconFileImage> read_ico_file(const Bytes& bytes);

// The images of the first icon group among resources, with their data; unset when there is no
// group. Throws PeError for a group that names an RT_ICON that isn't there.
std::optional<std::vector<IconFileImage>> read_icon_group(const std::vector<Resource>& resources);

// The resources that link images as one icon: RT_ICON 1, 2, ... and the group groupName naming
// them, all in language.
std::vector<Resource> icon_resources(const std::vector<IconFileImage>& images, const ResourceKey& groupName,
                                     uint16_t language);
