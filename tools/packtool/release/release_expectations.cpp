#include "release/release_expectations.h"

#include "common/file_io.h"
#include "common/tool_error.h"
#include "pe/res_file.h"

namespace {

using nlohmann::json;

ReleaseExpectations image_expectations(const json& image) {
    ReleaseExpectations e;
    e.machine = image.at("machine");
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
    e.directories = image.at("directories").get<std::vector<std::pair<std::string, std::string>>>();
    e.debugNamesSymbolFile = image.at("debug_names_symbol_file");
    return e;
}

// The launcher's own resources as built.
std::vector<Resource> launcher_resources(const std::string& resFile) {
    std::vector<uint8_t> bytes = read_file_or_refuse(resFile, 0xFFFFFFFFu);
    try {
        return read_res_file(bytes);
    } catch (const PeError& e) {
        throw ToolError(resFile, e.what());
    }
}

}  // namespace

std::vector<ExpectedResource> expected_resources_of(std::vector<Resource> resources) {
    for (const char* pack : {"PACKX64", "PACKX86"}) resources.push_back(rcdata_resource(pack));
    sort_as_resource_tree(resources);
    std::vector<ExpectedResource> expected;
    for (const Resource& r : resources) {
        bool isPack = r.type.id == kRtRcdata && r.name.named && r.data.empty();
        expected.push_back({r.type, r.name, r.language,
                            isPack ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(r.data.size()))});
    }
    return expected;
}

int directory_index(const std::string& name) {
    static const std::pair<const char*, int> kNames[] = {
        {"export", kDirExport}, {"TLS", kDirTls}, {"delay-import", kDirDelayImport}, {"load-config", kDirLoadConfig}};
    for (const auto& [known, index] : kNames)
        if (name == known) return index;
    return -1;
}

ReleaseExpectations load_release_expectations(const nlohmann::json& image, const std::string& resourcesFile) {
    ReleaseExpectations e = image_expectations(image);
    for (const auto& [name, presence] : e.directories) {
        if (directory_index(name) < 0)
            throw ToolError("", "the tool's settings name an unknown data directory \"" + name + "\" (reinstall it)");
    }
    if (!resourcesFile.empty()) {
        e.launcherResources = launcher_resources(resourcesFile);
        e.resources = expected_resources_of(*e.launcherResources);
        e.icon = icon_images(*e.launcherResources);
    }
    return e;
}
