#include "release/demo_branding.h"

#include "common/joined.h"

namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Whether the release itself replaces the build's value of setting with one of its own.
bool release_sets(const BrandingSetting& s, const ReleaseBranding& release) {
    if (s.setting == "LAUNCHER_SIGN_DESCRIPTION")
        return release.signDescription && *release.signDescription != s.defaultValue;
    if (s.setting == "LAUNCHER_SIGN_URL") return release.signUrl && *release.signUrl != s.defaultValue;
    if (s.setting == "LAUNCHER_ICON_SOURCE") return release.icon;
    if (starts_with(s.setting, "LAUNCHER_VERSION_")) return release.version;
    return false;
}

}  // namespace

std::vector<std::string> demo_branding(const std::vector<BrandingSetting>& build, const ReleaseBranding& release) {
    std::vector<std::string> defaults;
    for (const BrandingSetting& s : build) {
        if (!s.kept || release_sets(s, release)) return {};
        defaults.push_back(s.setting + " (" + (s.defaultValue.empty() ? "none" : s.defaultValue) + ")");
    }
    return defaults;
}

std::string demo_branding_refusal(const std::vector<std::string>& defaults) {
    return "this build keeps the demo tool's branding, every setting at its default: " + joined(defaults, ", ") +
           "; the release would unpack into the demo's folder and name the demo's support address. Build the "
           "release tools with your product's settings (cmake -DLAUNCHER_STAGING_FOLDER_NAME=YourToolFiles "
           "-DLAUNCHER_SUPPORT_ADDRESS=support@your.example -DLAUNCHER_SIGN_DESCRIPTION=\"Your Tool\"; README: Quick "
           "start), or give the release its own signature description, version block or icon in its release file "
           "(sign.description, version, icon)";
}
