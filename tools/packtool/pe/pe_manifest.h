// Application manifests: the embedded one (an RT_MANIFEST resource) of a PE image, and the
// assemblies a manifest depends on (dependency/dependentAssembly/assemblyIdentity), which
// Windows' side-by-side loader must find before it starts the program (error 14001 otherwise).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pe/pe_image.h"

// The manifest resources Windows reads: 1 for a program, 2 for a DLL's static imports.
const uint16_t kProgramManifestId = 1;
const uint16_t kLibraryManifestId = 2;

// The bytes of the RT_MANIFEST resource of ID id (any language) of a PE32 or PE32+ image;
// nullopt when it has none. Throws PeError for a resource tree read_resources refuses.
std::optional<Bytes> manifest_resource(const Bytes& image, uint16_t id);

// An assemblyIdentity element's attributes, each "" when not given.
struct AssemblyIdentity {
    std::string type;                   // "win32"
    std::string name;                   // "Microsoft.VC90.CRT"
    std::string version;                // "9.0.21022.8"
    std::string processorArchitecture;  // "amd64", "x86", "*"
    std::string publicKeyToken;         // "1fc8b3b9a1e18e3b"
    std::string language;               // "*", "en-us"
};
using AssemblyDependency = AssemblyIdentity;

struct ManifestDependencies {
    std::string error;  // why Windows can't read it as a manifest; "" when it can
    std::optional<AssemblyIdentity> identity;     // the assembly's own (assembly/assemblyIdentity)
    std::vector<AssemblyDependency> assemblies;   // what it depends on
};

// The identity and dependencies of a manifest's text (UTF-8 or UTF-16 with a byte-order mark, as
// Windows takes it), in the assembly-manifest namespace urn:schemas-microsoft-com:asm.v1.
// Windows' manifest parser has no document types: a DOCTYPE (and so any entity declaration) is
// an error, and no entity is ever expanded. The root must be asm.v1's assembly element.
ManifestDependencies manifest_dependencies(const uint8_t* text, size_t size);
