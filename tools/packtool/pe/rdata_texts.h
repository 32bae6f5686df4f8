// The texts of an image's read-only data (.rdata) as the compiler leaves UTF-16 literals there:
// units of two bytes, low byte first, each text ended by a NUL unit.
#pragma once

#include <string>
#include <vector>

#include "pe/pe_image.h"

// Whether .rdata holds text as a literal of its own: NUL-terminated, and not the tail of a
// longer text (the unit before it is no printable ASCII). False without .rdata or for "".
bool rdata_holds_literal(const PeImage& image, const std::u16string& text);

// The texts of two or more printable ASCII units that end in a NUL unit, in .rdata's order.
std::vector<std::u16string> rdata_texts(const PeImage& image);
