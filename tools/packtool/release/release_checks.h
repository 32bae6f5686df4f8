// What a released launcher image must declare to Windows, checked fact by fact against the
// values of the build that made the launcher (release_settings.h loads them).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pe/pe_image.h"
#include "pe/pe_resources.h"

// One resource the release must hold, in the resource tree's order.
struct ExpectedResource {
    ResourceKey type;
    ResourceKey name;
    uint16_t language;
    std::optional<uint32_t> size;  // unset: any size (the packs)
};

// The released image's facts as the build makes them; text values are compared as printed.
struct ReleaseExpectations {
    std::string fileCharacteristics;  // "0x0102"
    uint16_t subsystem;
    std::string osVersion, subsystemVersion, imageVersion;   // "6.0"
    std::string dllCharacteristics;                          // "0x8140"
    std::string imageBase, sectionAlignment, fileAlignment;  // "0x400000"
    std::string stack, heap;                                 // "1048576/4096": reserve/commit
    std::string sections;                                    // ".text .rdata .data .rsrc .reloc"
    std::vector<std::string> imports;  // the only libraries it may import, as the linker names them
    std::optional<std::vector<ExpectedResource>> resources;  // unset: not known to this build
};

// One checked fact: its value in the image and the value the release must have.
struct Fact {
    std::string fact;
    std::string expected;
    std::string found;
    bool ok() const { return expected == found; }
};

// "RT_RCDATA" for the types the launcher carries, the number for others.
std::string type_label(const ResourceKey& type);

// One line per resource: type, name or ID, language, size.
std::string resource_label(const Resource& r);

// Every fact of the released image that is checked, with its value. expectSigned: the
// certificate table must be there and well placed; otherwise (the file before signing) it must
// be absent.
std::vector<Fact> check_release_facts(const PeImage& image, const std::vector<Resource>& resources, bool expectSigned,
                                      const ReleaseExpectations& expected);
