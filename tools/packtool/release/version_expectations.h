// The version resource the build's settings give the launcher (the LAUNCHER_VERSION_* settings,
// the "version_resource" block of release-settings.json). A build that sets none links none.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pe/pe_version.h"

// One text of the version resource that a build can set.
struct VersionText {
    const char* key;       // "product_version": in release-settings.json and in inspect's JSON
    const char16_t* name;  // u"ProductVersion": in the resource's string table
    const char* fact;      // "product version": the fact that checks it
    const char* fileKey;   // "product-version": its key in a release file's "version" block
    // A version is held by the fixed part too, as four numbers ("KEY_number" in the JSON):
    // where; nullptr for the other texts.
    std::optional<VersionNumber> VersionResource::*number = nullptr;
};

// Every one, in the order the facts and the JSON list them: made from the build's one list of
// them, cmake/version_texts.cmake, as are the build settings and the resource script that give them.
extern const std::vector<VersionText> kVersionTexts;

struct VersionExpectations {
    std::map<std::string, std::string> texts;    // by key, as the vendor gave them; "" when not given
    std::map<std::string, std::string> numbers;  // a version's four numbers by key ("2.1.0.0")

    // Whether the build links a version resource: one of the texts is given.
    bool linked() const;
};

// The "version_resource" block. Throws json::exception for a damaged one.
VersionExpectations load_version_expectations(const nlohmann::json& block);
