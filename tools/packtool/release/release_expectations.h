// What a released launcher image must be, as the build that made the launcher says: the "image"
// block of release-settings.json (what the build links) and its compiled resources
// (launcher.res), plus the vendor's branding. release_checks.h holds them against an image.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "pe/pe_icons.h"
#include "pe/pe_resources.h"
#include "release/version_expectations.h"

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
    std::optional<std::vector<Resource>> launcherResources;  // the build's launcher.res; unset: not known
};

// The vendor's branding the build puts into the launcher and its signature.
struct BrandingExpectations {
    std::string supportAddress, stagingFolderName;  // UTF-16 literals of the launcher's .rdata
    std::string signDescription, signUrl;           // what the signature shows ("" URL: none)
    std::optional<std::vector<IconImage>> icon;
    VersionExpectations version;  // none linked by default
};

// What an image whose resources are these (the launcher's, without its packs) must carry once
// both packs are added: each resource's type, name, language and size, any size for the packs.
std::vector<ExpectedResource> expected_resources_of(std::vector<Resource> resources);

// The index of a data directory by its name in the settings ("TLS"), or -1.
int directory_index(const std::string& name);

// The expectations in the "image" block of the settings and, when resourcesFile is not "",
// the launcher's compiled resources plus the two packs. Throws ToolError naming resourcesFile
// when it can't be read, json::exception for a damaged block.
ReleaseExpectations load_release_expectations(const nlohmann::json& image, const std::string& resourcesFile);
