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
#include "release/version_expectations.h"

// One image of the launcher's icon group, as its RT_ICON data declares it.
struct IconImage {
    uint32_t width = 0, height = 0;
    uint16_t bitCount = 0;
    std::string format;  // "PNG", "DIB", or "unreadable"
};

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
    std::optional<std::vector<IconImage>> icon;              // the build's icon; unset: not known
};

// The vendor's branding the build puts into the launcher and its signature.
struct BrandingExpectations {
    std::string supportAddress, stagingFolderName;  // UTF-16 literals of the launcher's .rdata
    std::string signDescription, signUrl;           // what the signature shows ("" URL: none)
    std::optional<std::vector<IconImage>> icon;
    VersionExpectations version;  // none linked by default
};

// One checked fact: its value in the image and the value the release must have.
struct Fact {
    std::string fact;
    std::string expected;
    std::string found;
    bool ok() const { return expected == found; }
};

// The images of the first icon group (RT_GROUP_ICON) among resources, in the group's order;
// empty when there is none.
std::vector<IconImage> icon_images(const std::vector<Resource>& resources);
// "16x16 32-bit DIB, 256x256 32-bit PNG", or "none".
std::string describe_icon(const std::vector<IconImage>& images);

// The expectations in the "image" block of the settings and, when resourcesFile is not "",
// the launcher's compiled resources plus the two packs. Throws ToolError naming resourcesFile
// when it can't be read, json::exception for a damaged block.
ReleaseExpectations load_release_expectations(const nlohmann::json& image, const std::string& resourcesFile);

// Every fact of the released image that is checked, with its value. expectSigned: the
// certificate table must be there and well placed; otherwise (the file before signing) it must
// be absent.
std::vector<Fact> check_release_facts(const PeImage& image, const std::vector<Resource>& resources, bool expectSigned,
                                      const ReleaseExpectations& expected);

// The branding found in the image, each against the build's: the support address and staging
// folder name among the UTF-16 texts of .rdata, the icon's images and the version resource.
std::vector<Fact> check_branding(const PeImage& image, const std::vector<Resource>& resources,
                                 const BrandingExpectations& expected);

// What a release is checked for besides its packs and signatures.
struct ImageCheck {
    std::vector<Fact> facts;     // check_release_facts
    std::vector<Fact> branding;  // check_branding
};
ImageCheck check_image(const PeImage& image, const std::vector<Resource>& resources, bool expectSigned,
                       const ReleaseExpectations& expected, const BrandingExpectations& branding);

// The messages of the facts that fail: "FACT: expected X, found Y". The one verdict on an
// image's facts, given by inspect and by embed before it writes.
std::vector<std::string> failed_facts(const std::vector<Fact>& facts);
