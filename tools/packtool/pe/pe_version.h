// The version resource (RT_VERSION, one VS_VERSIONINFO block) as Windows reads it for a file's
// properties: the fixed part's file and product version numbers and the texts of the first
// string table. Reading only; what a release must carry is release/'s.
#pragma once

#include <stdint.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pe/pe_resources.h"

// major, minor, build, revision: VS_FIXEDFILEINFO's two 32-bit halves, high word first.
using VersionNumber = std::array<uint16_t, 4>;

struct VersionResource {
    std::optional<VersionNumber> fileVersion, productVersion;  // unset: the block has no fixed part
    std::u16string stringTable;                                // "080904B0": its language and code page; "" for none
    std::vector<std::pair<std::u16string, std::u16string>> texts;  // in the table's order: {u"ProductName", u"Tool"}

    // The text of key (u"CompanyName"), or nullptr when the table has none.
    const std::u16string* text(const std::u16string& key) const;
};

// Reads one VS_VERSIONINFO block. Throws PeError for one that is cut short, whose blocks don't
// nest inside each other, or whose fixed part lacks its signature.
VersionResource read_version_block(const uint8_t* data, size_t size);

// The first RT_VERSION resource among resources, read; unset when there is none. Throws PeError
// as read_version_block does.
std::optional<VersionResource> find_version_resource(const std::vector<Resource>& resources);

// "2.1.0.7".
std::string version_number_text(const VersionNumber& number);
