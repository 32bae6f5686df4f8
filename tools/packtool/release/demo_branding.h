// The demo's branding: a build whose branding settings all keep their defaults (the demo
// tool's folder name, support address and signature description) makes releases that look
// like the demo's. A release of such a build is refused unless it says that it is the demo.
#pragma once

#include <optional>
#include <string>
#include <vector>

// One branding setting of the build (cmake/build_settings.cmake): its default and whether the
// build keeps it.
struct BrandingSetting {
    std::string setting;  // "LAUNCHER_STAGING_FOLDER_NAME"
    std::string defaultValue;
    bool kept = true;
};

// What a release sets of the branding itself, over the build's.
struct ReleaseBranding {
    std::optional<std::string> signDescription, signUrl;  // the signature's, when the release names them
    bool version = false;                                 // the release gives its own version resource
    bool icon = false;                                    // ... and its own icon
};

// Each branding setting as "NAME (default)" when every one keeps the demo's default in this
// release; empty when any one is the product's own.
std::vector<std::string> demo_branding(const std::vector<BrandingSetting>& build, const ReleaseBranding& release);

// The refusal of a release whose branding is the demo's, naming each setting and how to set it.
std::string demo_branding_refusal(const std::vector<std::string>& defaults);
