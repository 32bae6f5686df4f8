#include "release/release_settings.h"

#include <limits.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "commands/command_line.h"
#include "common/file_io.h"
#include "pe/res_file.h"

namespace {

using nlohmann::json;

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string resolved(const std::string& folder, const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return folder + "/" + path;
}

bool exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

std::string tool_folder() {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? folder_of(std::string(buffer, static_cast<size_t>(length))) : ".";
}

ReleaseExpectations image_expectations(const json& image) {
    ReleaseExpectations e;
    e.fileCharacteristics = image.at("file_characteristics");
    e.subsystem = image.at("subsystem");
    e.osVersion = image.at("os_version");
    e.subsystemVersion = image.at("subsystem_version");
    e.imageVersion = image.at("image_version");
    e.dllCharacteristics = image.at("dll_characteristics");
    e.imageBase = image.at("image_base");
    e.sectionAlignment = image.at("section_alignment");
    e.fileAlignment = image.at("file_alignment");
    e.stack = image.at("stack_reserve_commit");
    e.heap = image.at("heap_reserve_commit");
    e.sections = image.at("sections");
    e.imports = image.at("imports").get<std::vector<std::string>>();
    return e;
}

// The launcher's own resources as built, plus the two packs that embed adds.
std::vector<ExpectedResource> expected_resources(const std::string& resFile) {
    std::vector<uint8_t> bytes;
    std::string problem;
    if (!read_file(resFile, 0xFFFFFFFFu, &bytes, &problem)) throw ToolError(resFile, problem);
    std::vector<Resource> resources;
    try {
        resources = read_res_file(bytes);
    } catch (const PeError& e) {
        throw ToolError(resFile, e.what());
    }
    for (const char* pack : {"PACKX64", "PACKX86"}) {
        Resource r;
        r.type = ResourceKey::of_id(kRtRcdata);
        r.name = ResourceKey::of_name(pack);
        resources.push_back(r);
    }
    sort_as_resource_tree(resources);
    std::vector<ExpectedResource> expected;
    for (const Resource& r : resources) {
        bool isPack = r.type.id == kRtRcdata && r.name.named && r.data.empty();
        expected.push_back({r.type, r.name, r.language,
                            isPack ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(r.data.size()))});
    }
    return expected;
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
        s.launcherImage = resolved(folder, j.at("launcher_image"));
        s.launcherResources = resolved(folder, j.at("launcher_resources"));
        s.signScript = resolved(folder, j.at("sign_script"));
        s.expected = image_expectations(j.at("image"));
        if (exists(s.launcherResources)) s.expected.resources = expected_resources(s.launcherResources);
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
