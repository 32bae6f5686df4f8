// The import closure of a pack: every DLL that the main executable imports, and transitively
// every DLL of the pack that it reaches, is in the pack or part of Windows (pack/windows_dlls.h),
// or the vendor allowed it to be missing. Otherwise Windows refuses to start the tool on the
// user's machine (STATUS_DLL_NOT_FOUND, c0000135) with nothing on screen. Delay-loaded
// libraries fail only when first called, so missing ones are warnings. Each function imported
// from a DLL of the pack must be exported by it (c0000139 otherwise), its forwarders followed to
// the DLLs they name; an import name outside ASCII is refused, as Windows would look for it in
// the user's code page. A DLL of an optional Windows feature, and a pack's DLL that has the name
// of a Windows one, are warnings; the assemblies of the manifests of what is loaded and the .NET
// runtime the tool asks for are checked with it (pack/program_needs.h). Shared by build and check
// (pack/pack_check.h), as the payload checks are.
#pragma once

#include <string>
#include <vector>

#include "pack/payload_checks.h"
#include "pe/pe_imports.h"

enum class ImportSource { InPack, Windows, AllowedMissing, Missing, NotAscii };

// "in the pack", "Windows", "allowed missing", "MISSING", "NOT ASCII": for listings.
const char* import_source_words(ImportSource source);

struct ResolvedImport {
    std::string library;  // as the image names it
    bool delayLoaded = false;
    ImportSource source = ImportSource::Missing;
    std::string windowsFeature;               // of a Windows DLL that an optional feature brings
    bool forwarded = false;                   // not imported: a function the image exports is forwarded to it
    std::vector<ImportedFunction> functions;  // what the image takes from it
};

struct EntryImports {
    bool isPe = false;                    // only Windows images import
    bool reached = false;                 // loaded when the tool starts, or when it calls a delay-loaded DLL
    std::string readProblem;              // why the imports can't be read; "" when they were
    std::vector<ResolvedImport> imports;  // the loaded ones first, then the delay-loaded ones
};

struct ClosureFile {
    std::string name;  // the entry's name, UTF-8
    const std::vector<uint8_t>* data;
    bool isPe;
};

struct ImportClosure {
    std::vector<EntryImports> entries;     // one a file
    std::vector<PayloadProblem> problems;  // refuse the pack: a DLL the tool needs to start is missing
    std::vector<PayloadProblem>
        warnings;  // a delay-loaded DLL or function is missing; optional features; shadowed DLLs
};

// The closure of the pack for slot whose files these are; allowedMissing names DLLs the
// vendor knows every user's machine has.
ImportClosure import_closure(PackSlot slot, const std::vector<ClosureFile>& files, size_t mainIndex,
                             const std::vector<std::string>& allowedMissing);
