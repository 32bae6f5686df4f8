#include "pack/program_needs.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "common/utf_text.h"
#include "pack/assemblies.h"
#include "pe/pe_clr.h"
#include "pe/pe_manifest.h"

namespace {

std::string quoted(const std::string& name) { return "\"" + display_text(name) + "\""; }

// The manifest Windows reads for a file: a program's resource 1, else NAME.manifest beside it;
// a DLL's resource 2. Sets *source to what it is, for messages.
std::optional<Bytes> manifest_of(const ProgramNeedsInput& in, size_t at, std::string* source) {
    bool isMain = at == in.mainIndex;
    std::optional<Bytes> manifest;
    try {
        manifest = manifest_resource(*in.files[at].data, isMain ? kProgramManifestId : kLibraryManifestId);
    } catch (const PeError&) {
        return std::nullopt;  // resources that can't be read: inspect's image checks tell
    }
    *source = "its embedded manifest";
    if (manifest || !isMain) return manifest;
    std::optional<size_t> external = in.fileNamed(in.files[at].name + ".manifest");
    if (!external) return std::nullopt;
    *source = "its manifest " + quoted(in.files[*external].name);
    return *in.files[*external].data;
}

std::string assembly_message(const ProgramNeedsInput& in, size_t at, const std::string& source,
                             const AssemblyDependency& assembly, const std::string& why, const std::string& outcome) {
    std::string side = slot_name(in.slot);
    return quoted(in.files[at].name) + ": " + source + " depends on the assembly " +
           quoted(identity_text(assembly)) + ", which is neither one that Windows provides nor in the " + side +
           " pack as a private assembly (" + display_text(assembly.name) + ".manifest or " +
           display_text(assembly.name) + ".dll with that identity in its manifest, beside the tool)" + why + ": " +
           outcome + ". Add the assembly's manifest and DLLs to the " + side +
           " files, or correct the dependency to an assembly that exists";
}

// Why no private assembly of the pack satisfies dependency: "" when one does. Windows looks
// beside the tool for NAME.dll, whose manifest resource 1 holds the assembly's identity, then for
// NAME.manifest.
std::string private_assembly_problem(const ProgramNeedsInput& in, const AssemblyDependency& dependency) {
    std::string problem;
    for (const char* suffix : {".dll", ".manifest"}) {
        std::optional<size_t> file = in.fileNamed(dependency.name + suffix);
        if (!file) continue;
        std::optional<Bytes> text;
        const ClosureFile& found = in.files[*file];
        std::string what = quoted(found.name);
        if (std::string(suffix) == ".dll") {
            try {
                if (found.isPe) text = manifest_resource(*found.data, kProgramManifestId);
            } catch (const PeError&) {
            }
            if (!text) {
                if (problem.empty()) problem = what + " is a DLL without an assembly manifest (RT_MANIFEST 1)";
                continue;
            }
        } else {
            text = *found.data;
        }
        ManifestDependencies manifest = manifest_dependencies(text->data(), text->size());
        std::string mismatch = !manifest.error.empty()       ? "Windows can't read its manifest (" + manifest.error + ")"
                               : !manifest.identity          ? "its manifest has no assemblyIdentity"
                                                             : private_assembly_mismatch(in.slot, dependency, *manifest.identity);
        if (mismatch.empty()) return "";
        if (problem.empty()) problem = what + " is no such assembly: " + mismatch;
    }
    return problem.empty() ? "none" : problem;
}

void check_manifests(const ProgramNeedsInput& in, std::vector<PayloadProblem>& problems,
                     std::vector<PayloadProblem>& warnings) {
    for (const LoadedFile& loaded : in.loaded) {
        size_t at = loaded.index;
        if (!in.files[at].isPe) continue;
        std::string source;
        std::optional<Bytes> manifest = manifest_of(in, at, &source);
        if (!manifest) continue;
        std::string outcome = loaded.startsTool ? "Windows would refuse to start the tool (error 14001, the "
                                                  "side-by-side configuration is incorrect)"
                                                : "Windows would refuse to load it when the tool first calls into it";
        std::vector<PayloadProblem>& list = loaded.startsTool ? problems : warnings;
        ManifestDependencies dependencies = manifest_dependencies(manifest->data(), manifest->size());
        if (!dependencies.error.empty()) {
            list.push_back({at, quoted(in.files[at].name) + ": Windows can't read " + source + " (" +
                                    dependencies.error + "): " + outcome + ". Correct the manifest"});
            continue;
        }
        for (const AssemblyDependency& assembly : dependencies.assemblies) {
            std::string windows = windows_assembly_mismatch(in.slot, assembly);
            if (windows.empty()) continue;
            std::string own = private_assembly_problem(in, assembly);
            if (own.empty()) continue;
            if (in.allowedMissing(assembly.name)) continue;
            std::string why = windows != "none" ? ": " + windows : "";
            if (own != "none") why += std::string(why.empty() ? ": " : "; ") + own;
            list.push_back({at, assembly_message(in, at, source, assembly, why, outcome)});
        }
    }
}

// The frameworks (name, version) of runtimeOptions.framework and .frameworks; none for a
// self-contained tool (includedFrameworks) or a file that isn't JSON.
std::vector<std::pair<std::string, std::string>> shared_runtimes(const std::vector<uint8_t>& text) {
    nlohmann::json json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    std::vector<std::pair<std::string, std::string>> runtimes;
    if (!json.is_object() || !json.contains("runtimeOptions") || !json["runtimeOptions"].is_object()) return runtimes;
    const nlohmann::json& options = json["runtimeOptions"];
    std::vector<nlohmann::json> frameworks;
    if (options.contains("framework")) frameworks.push_back(options["framework"]);
    if (options.contains("frameworks") && options["frameworks"].is_array())
        for (const nlohmann::json& f : options["frameworks"]) frameworks.push_back(f);
    for (const nlohmann::json& f : frameworks) {
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string()) continue;
        std::string version = f.contains("version") && f["version"].is_string() ? f["version"].get<std::string>() : "";
        runtimes.push_back({f["name"].get<std::string>(), version});
    }
    return runtimes;
}

// The .NET runtimes that exist. The CLR versions a .NET Framework image's metadata names (ECMA-335
// II.24.2.1; Microsoft Learn, ".NET Framework versions and dependencies"): 1.0, 1.1 and 2.0 (run
// by the 2.0 runtime of .NET Framework 3.5, an optional feature of Windows 10 and 11) and 4.0
// (of .NET Framework 4.8, in every Windows 10 and 11). And the shared frameworks an app host's
// runtimeconfig.json names, with each major.minor Microsoft has released (Microsoft Learn, ".NET
// and .NET Core release notes" and the dotnet/core releases index, through .NET 10 of November
// 2025).
const char* const kOptionalFeatureClrs[] = {"v1.0.3705", "v1.1.4322", "v2.0.50727"};
const char* const kWindowsClr = "v4.0.30319";

struct SharedFramework {
    const char* name;
    std::vector<const char*> versions;  // major.minor
};
const SharedFramework kFrameworks[] = {
    {"Microsoft.NETCore.App",
     {"1.0", "1.1", "2.0", "2.1", "2.2", "3.0", "3.1", "5.0", "6.0", "7.0", "8.0", "9.0", "10.0"}},
    {"Microsoft.WindowsDesktop.App", {"3.0", "3.1", "5.0", "6.0", "7.0", "8.0", "9.0", "10.0"}},
    {"Microsoft.AspNetCore.App", {"2.1", "2.2", "3.0", "3.1", "5.0", "6.0", "7.0", "8.0", "9.0", "10.0"}},
    {"Microsoft.AspNetCore.All", {"2.1", "2.2"}},
};

// The shared framework name names, with the versions it exists in; nullptr for none.
const SharedFramework* framework_named(const std::string& name) {
    for (const SharedFramework& framework : kFrameworks)
        if (framework.name == name) return &framework;
    return nullptr;
}

// Whether version (major.minor.patch, maybe with a "-preview" tail) is of a released major.minor.
bool released(const SharedFramework& framework, const std::string& version) {
    size_t first = version.find('.');
    size_t second = first == std::string::npos ? std::string::npos : version.find('.', first + 1);
    std::string line = version.substr(0, second);
    for (const char* known : framework.versions)
        if (line == known) return true;
    return false;
}

std::string versions_of(const SharedFramework& framework) {
    std::string text;
    for (const char* version : framework.versions) text += std::string(text.empty() ? "" : ", ") + version;
    return text;
}

void check_clr(const ProgramNeedsInput& in, const std::string& version, std::vector<PayloadProblem>& problems,
               std::vector<PayloadProblem>& warnings) {
    const ClosureFile& main = in.files[in.mainIndex];
    if (version == kWindowsClr) return;
    for (const char* clr : kOptionalFeatureClrs) {
        if (version != clr) continue;
        warnings.push_back({in.mainIndex, quoted(main.name) + " is a .NET Framework program for the runtime " +
                                              display_text(version) +
                                              ", which Windows 10 and 11 carry only where the optional feature "
                                              "\".NET Framework 3.5 (includes .NET 2.0 and 3.0)\" is turned on: "
                                              "without it, Windows asks the user to install it. Build the tool "
                                              "for .NET Framework 4, or name the v4.0 runtime in its "
                                              "configuration file (supportedRuntime)"});
        return;
    }
    problems.push_back({in.mainIndex, quoted(main.name) + " is a .NET program whose metadata asks for the runtime " +
                                          quoted(version) +
                                          ", which no .NET Framework has (there are v2.0.50727, run by .NET "
                                          "Framework 3.5, and v4.0.30319, of .NET Framework 4 and later): Windows "
                                          "would refuse to start the tool. Build it for .NET Framework 4"});
}

// The main executable needs a runtime Windows may not carry: the .NET Framework 2.0 runtime, or
// the shared runtime an app host's NAME.runtimeconfig.json asks for; or one that doesn't exist.
void check_dotnet(const ProgramNeedsInput& in, std::vector<PayloadProblem>& problems,
                  std::vector<PayloadProblem>& warnings) {
    const ClosureFile& main = in.files[in.mainIndex];
    if (!main.isPe) return;
    std::optional<ClrHeader> clr;
    try {
        clr = read_clr_header(*main.data);
    } catch (const PeError&) {
        // No CLR header that can be read: not a .NET program.
    }
    if (clr) return check_clr(in, clr->runtimeVersion, problems, warnings);
    std::string stem = main.name.substr(0, main.name.rfind('.'));
    std::optional<size_t> config = in.fileNamed(stem + ".runtimeconfig.json");
    if (!config) return;
    std::string asks = quoted(main.name) + " is a .NET app host whose " + quoted(in.files[*config].name) +
                       " asks for the shared runtime ";
    for (const auto& [name, version] : shared_runtimes(*in.files[*config].data)) {
        std::string runtime = quoted(name) + (version.empty() ? "" : " " + display_text(version));
        const SharedFramework* framework = framework_named(name);
        if (!framework) {
            problems.push_back({in.mainIndex, asks + runtime +
                                                  ", which is no .NET shared runtime (there are "
                                                  "Microsoft.NETCore.App, Microsoft.WindowsDesktop.App and "
                                                  "Microsoft.AspNetCore.App): the tool can't start anywhere. "
                                                  "Correct the framework's name, or publish the tool "
                                                  "self-contained"});
            continue;
        }
        if (!released(*framework, version)) {
            problems.push_back({in.mainIndex, asks + runtime + ", a version of " + name +
                                                  " that Microsoft never released (there are " +
                                                  versions_of(*framework) +
                                                  "): the tool can't start anywhere. Build it for a released "
                                                  ".NET, or publish it self-contained"});
            continue;
        }
        if (in.allowedMissing(name)) continue;
        problems.push_back({in.mainIndex, asks + runtime +
                                              ", which Windows doesn't carry: on a machine without it the tool "
                                              "doesn't start (it asks the user to install .NET). Publish the tool "
                                              "self-contained, so that the " +
                                              slot_name(in.slot) + " pack carries the runtime"});
    }
}

}  // namespace

void check_program_needs(const ProgramNeedsInput& input, std::vector<PayloadProblem>& problems,
                         std::vector<PayloadProblem>& warnings) {
    check_manifests(input, problems, warnings);
    check_dotnet(input, problems, warnings);
}
