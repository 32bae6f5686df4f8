// What a released launcher image must be, checked fact by fact. Every expectation comes from the
// build that made the launcher: the "image" block of release-settings.json (what the build
// links) and its compiled resources (launcher.res); only the certificate table's placement is
// what signing makes of any image. The one place of release policy: the PE library (pe/) reads
// and writes images and knows none of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
    std::string machine;              // "0x014C"
    std::string fileCharacteristics;  // "0x0102"
    uint16_t subsystem;
    std::string osVersion, subsystemVersion, imageVersion;   // "6.0"
    std::string dllCharacteristics;                          // "0x8140"
    std::string imageBase, sectionAlignment, fileAlignment;  // "0x400000"
    std::string stack, heap;                                 // "1048576/4096": reserve/commit
    std::string sections;                                    // ".text .rdata .data .rsrc .reloc"
    std::vector<std::string> imports;  // the only libraries it may import, as the linker names them
    // Data directories by name ("export", "TLS", "delay-import", "load-config") and whether
    // each is "present" or "none".
    std::vector<std::pair<std::string, std::string>> directories;
    bool debugNamesSymbolFile = false;                       // whether a CodeView entry may name a symbol file
    std::optional<std::vector<ExpectedResource>> resources;  // unset: not known to this build
};

// One checked fact: its value in the image and the value the release must have.
struct Fact {
    std::string fact;
    std::string expected;
    std::string found;
    bool ok() const { return expected == found; }
};

// The expectations in the "image" block of the settings and, when resourcesFile is not "",
// the launcher's compiled resources plus the two packs. Throws ToolError naming resourcesFile
// when it can't be read, json::exception for a damaged block.
ReleaseExpectations load_release_expectations(const nlohmann::json& image, const std::string& resourcesFile);

// Every fact of the released image that is checked, with its value. expectSigned: the
// certificate table must be there and well placed; otherwise (the file before signing) it must
// be absent.
std::vector<Fact> check_release_facts(const PeImage& image, const std::vector<Resource>& resources, bool expectSigned,
                                      const ReleaseExpectations& expected);
