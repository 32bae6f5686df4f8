#include "ship/bill_of_materials.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "common/case_folding.h"
#include "common/paths.h"
#include "common/utf_text.h"
#include "pe/pe_version.h"
#include "release/release_settings.h"

namespace {

using nlohmann::ordered_json;

const char* const kPropertyPrefix = "launcher-pack:";

ordered_json property(const std::string& name, const std::string& value) {
    return {{"name", kPropertyPrefix + name}, {"value", value}};
}

ordered_json sha256_hashes(const std::string& hex) {
    return ordered_json::array({{{"alg", "SHA-256"}, {"content", hex}}});
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// The version resource of a packed Windows image, when it has one that reads.
std::optional<VersionResource> version_of(const PackEntryContents& entry) {
    if (!entry.facts.isPe) return std::nullopt;
    try {
        PeLayout layout = read_pe_layout(entry.data);
        return find_version_resource(read_resources(entry.data, layout));
    } catch (const PeError&) {
        return std::nullopt;
    }
}

// The product, company and versions Windows shows in the file's properties.
void add_version(ordered_json& component, const VersionResource& version) {
    auto text = [&](const char16_t* key) {
        const std::u16string* found = version.text(key);
        return found ? display_text(*found) : std::string();
    };
    std::string fileVersion = text(u"FileVersion"), productVersion = text(u"ProductVersion");
    if (fileVersion.empty() && version.fileVersion) fileVersion = version_number_text(*version.fileVersion);
    if (!fileVersion.empty()) component["version"] = fileVersion;
    if (!text(u"CompanyName").empty()) component["publisher"] = text(u"CompanyName");
    if (!text(u"ProductName").empty()) component["properties"].push_back(property("product", text(u"ProductName")));
    if (!productVersion.empty()) component["properties"].push_back(property("product-version", productVersion));
}

const char* import_source_name(ImportSource source) {
    switch (source) {
        case ImportSource::InPack: return "pack";
        case ImportSource::Windows: return "windows";
        case ImportSource::AllowedMissing: return "allowed-missing";
        case ImportSource::Missing: return "missing";
        case ImportSource::NotAscii: return "not-ascii";
    }
    return "";
}

// A DLL imported and delay-loaded alike is one dependency.
void add_once(ordered_json& refs, const std::string& ref) {
    if (std::find(refs.begin(), refs.end(), ref) == refs.end()) refs.push_back(ref);
}

// One side's files as components, the DLLs they import that the pack doesn't carry as components
// of their own (once each), and each file's imports as its dependencies.
struct SideBill {
    ordered_json components = ordered_json::array();
    ordered_json external = ordered_json::array();
    ordered_json dependencies = ordered_json::array();
    std::vector<std::string> refs;  // of the side's files
};

SideBill side_bill(const PackReport& pack) {
    SideBill bill;
    std::string side = pack.slot ? slot_name(*pack.slot) : "unknown";
    std::map<std::string, std::string> entryRefs;  // by the lower-case name, as Windows finds a DLL
    for (const PackEntryContents& e : pack.contents->entries)
        entryRefs[lower_ascii(display_text(e.name))] = side + "/" + display_text(e.name);
    std::map<std::string, bool> externalSeen;
    for (size_t i = 0; i < pack.contents->entries.size(); ++i) {
        const PackEntryContents& e = pack.contents->entries[i];
        if (e.inflateResult != Z_OK) continue;
        std::string name = display_text(e.name), ref = side + "/" + name;
        ordered_json component;
        component["type"] = !e.facts.isPe ? "file" : e.facts.isDll ? "library" : "application";
        component["bom-ref"] = ref;
        component["name"] = name;
        component["hashes"] = sha256_hashes(pack.sha256[i]);
        component["properties"] =
            ordered_json::array({property("side", side), property("size", std::to_string(e.data.size()))});
        if (e.facts.isPe) component["properties"].push_back(property("processor", processor_name(e.facts.machine)));
        if (std::optional<VersionResource> version = version_of(e)) add_version(component, *version);
        bill.components.push_back(component);
        bill.refs.push_back(ref);

        ordered_json dependsOn = ordered_json::array();
        const EntryImports* imports = pack.imports ? &pack.imports->entries[i] : nullptr;
        for (const ResolvedImport& import : imports ? imports->imports : std::vector<ResolvedImport>{}) {
            std::string library = display_text(import.library), key = lower_ascii(library);
            if (import.source == ImportSource::InPack && entryRefs.count(key)) {
                add_once(dependsOn, entryRefs[key]);
                continue;
            }
            std::string source = import_source_name(import.source);
            std::string externalRef = source + "/" + side + "/" + key;
            add_once(dependsOn, externalRef);
            if (externalSeen[externalRef]) continue;
            externalSeen[externalRef] = true;
            bill.external.push_back(
                {{"type", "library"},
                 {"bom-ref", externalRef},
                 {"name", library},
                 {"description", import.source == ImportSource::Windows ? "part of Windows: not shipped"
                                                                        : "neither shipped nor part of Windows"},
                 {"properties", ordered_json::array({property("side", side), property("resolves", source)})}});
        }
        bill.dependencies.push_back({{"ref", ref}, {"dependsOn", dependsOn}});
    }
    return bill;
}

}  // namespace

std::string bill_name(const std::string& released) { return released + ".cdx.json"; }

std::string bill_of_materials(const InspectReport& report, const std::string& fileSha256) {
    const ReleaseSettings& settings = release_settings();
    ordered_json bom;
    bom["$schema"] = "http://cyclonedx.org/schema/bom-1.6.schema.json";
    bom["bomFormat"] = "CycloneDX";
    bom["specVersion"] = "1.6";
    bom["version"] = 1;
    ordered_json release = {{"type", "application"},
                            {"bom-ref", "release"},
                            {"name", display_text(base_name(report.file))},
                            {"hashes", sha256_hashes(fileSha256)},
                            {"properties", ordered_json::array({property("size", std::to_string(report.size))})}};
    bom["metadata"] = {
        {"tools",
         {{"components", ordered_json::array(
                             {{{"type", "application"}, {"name", "launcher-pack"}, {"version", settings.version}}})}}},
        {"component", release}};
    ordered_json components = ordered_json::array();
    components.push_back({{"type", "application"},
                          {"bom-ref", "launcher"},
                          {"name", "launcher.exe"},
                          {"version", settings.version},
                          {"description", "the linked launcher of the build that made the release"},
                          {"hashes", sha256_hashes(settings.launcherImageSha256)},
                          {"properties", ordered_json::array({property("processor", "x86 (i386)")})}});
    ordered_json dependencies = ordered_json::array();
    ordered_json released = ordered_json::array({"launcher"});
    std::vector<SideBill> sides;
    for (const PackReport& pack : report.packs)
        if (pack.contents) sides.push_back(side_bill(pack));
    for (const SideBill& side : sides) {
        for (const ordered_json& c : side.components) components.push_back(c);
        for (const std::string& ref : side.refs) released.push_back(ref);
    }
    for (const SideBill& side : sides)
        for (const ordered_json& c : side.external) components.push_back(c);
    dependencies.push_back({{"ref", "release"}, {"dependsOn", released}});
    dependencies.push_back({{"ref", "launcher"}, {"dependsOn", ordered_json::array()}});
    for (const SideBill& side : sides)
        for (const ordered_json& d : side.dependencies) dependencies.push_back(d);
    bom["components"] = components;
    bom["dependencies"] = dependencies;
    return bom.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}
