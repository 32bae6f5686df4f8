// Rewrites a linked, unsigned PE32 image with a new resource list: .rsrc is rebuilt in place and
// the sections behind it (.reloc alone) move to make room.
#pragma once

#include <vector>

#include "pe/pe_image.h"
#include "pe/pe_resources.h"

// The bytes of image with resources as its whole resource tree, the header checksum set.
// Throws PeError when the image cannot be rewritten safely: no .rsrc section or a resource
// directory elsewhere, a section other than .reloc after .rsrc, a certificate table (a signed
// file), or data after the last section.
Bytes rebuild_with_resources(const PeImage& image, const std::vector<Resource>& resources);
