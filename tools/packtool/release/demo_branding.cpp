#include "release/demo_branding.h"

#include "common/joined.h"

std::vector<std::string> demo_branding(const std::vector<BrandingSetting>& build) {
    std::vector<std::string> defaults;
    for (const BrandingSetting& s : build) {
        if (!s.kept) return {};
        defaults.push_back(s.setting + " (" + (s.defaultValue.empty() ? "none" : s.defaultValue) + ")");
    }
    return defaults;
}

std::string demo_branding_refusal(const std::vector<std::string>& defaults) {
    return "this build keeps the demo tool's branding, every setting at its default: " + joined(defaults, ", ") +
           "; its releases would unpack into the demo's folder and name the demo's support address. Build the "
           "release tools with your product's settings (cmake -DLAUNCHER_STAGING_FOLDER_NAME=YourToolFiles "
           "-DLAUNCHER_SUPPORT_ADDRESS=support@your.example -DLAUNCHER_SIGN_DESCRIPTION=\"Your Tool\" and the "
           "others of the README's quick start, step 1)";
}
