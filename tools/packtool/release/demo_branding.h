// The demo's branding: a build whose branding settings all keep their defaults (the demo
// tool's folder name, support address and signature description) makes releases that look
// like the demo's and unpack into its folder. A release of such a build is refused unless it
// says that it is the demo. What a release file sets (a description, a version block, an icon)
// doesn't change that: the folder name and support address are compiled into the launcher.
#pragma once

#include <string>
#include <vector>

// One branding setting of the build (cmake/build_settings.cmake): its default and whether the
// build keeps it.
struct BrandingSetting {
    std::string setting;  // "LAUNCHER_STAGING_FOLDER_NAME"
    std::string defaultValue;
    bool kept = true;
};

// Each branding setting as "NAME (default)" when the build keeps every one at its default;
// empty when any one is the product's own.
std::vector<std::string> demo_branding(const std::vector<BrandingSetting>& build);

// The refusal of a release whose build has the demo's branding, naming each setting and how to
// set it.
std::string demo_branding_refusal(const std::vector<std::string>& defaults);
