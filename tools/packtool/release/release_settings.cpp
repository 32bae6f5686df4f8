#include "release/release_settings.h"

#include <limits.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "common/paths.h"
#include "common/tool_error.h"

namespace {

using nlohmann::json;

bool exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

std::string tool_folder() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? folder_of(std::string(buffer, static_cast<size_t>(length))) : ".";
}

}  // namespace

ReleaseSettings load_release_settings(const std::string& path) {
    std::ifstream stream(path);
    if (!stream) throw ToolError(path, "can't be read: the tool's settings are missing (reinstall it)");
    try {
        json j = json::parse(stream);
        std::string folder = folder_of(path);
        ReleaseSettings s;
        s.file = path;
        s.version = j.at("version");
        s.stagingFolderName = j.at("staging_folder_name");
        s.supportAddress = j.at("support_address");
        s.signDescription = j.at("sign_description");
        s.signUrl = j.at("sign_url");
        for (const json& b : j.at("branding")) s.branding.push_back({b.at("setting"), b.at("default"), b.at("kept")});
        s.versionResource = load_version_expectations(j.at("version_resource"));
        s.launcherImage = resolved_in(folder, j.at("launcher_image"));
        s.launcherImageSha256 = j.at("launcher_image_sha256");
        s.launcherResources = resolved_in(folder, j.at("launcher_resources"));
        s.signScript = resolved_in(folder, j.at("sign_script"));
        s.expected = load_release_expectations(j.at("image"), exists(s.launcherResources) ? s.launcherResources : "");
        return s;
    } catch (const json::exception& e) {
        throw ToolError(path, std::string("the tool's settings are damaged (") + e.what() + ")");
    }
}

const ReleaseSettings& release_settings() {
    static const ReleaseSettings settings = [] {
        std::string installed = tool_folder() + "/" + LAUNCHER_PACK_INSTALLED_SETTINGS;
        if (exists(installed)) return load_release_settings(installed);
        return load_release_settings(LAUNCHER_PACK_BUILD_SETTINGS);
    }();
    return settings;
}

BrandingExpectations branding_of(const ReleaseSettings& settings) {
    return {settings.supportAddress, settings.stagingFolderName, settings.signDescription,
            settings.signUrl,        settings.expected.icon,     settings.versionResource};
}
