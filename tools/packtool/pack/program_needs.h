// What a tool needs from Windows besides DLLs, checked with the import closure
// (pack/import_closure.h): the side-by-side assemblies its manifests name, which must be
// Windows' own or private assemblies in the pack (error 14001 otherwise), and the .NET runtime it
// asks for, which Windows may not carry.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pack/import_closure.h"

struct LoadedFile {
    size_t index;     // into the pack's files
    bool startsTool;  // loaded to start the tool, not only on a call into a delay-loaded DLL
};

struct ProgramNeedsInput {
    PackSlot slot;
    const std::vector<ClosureFile>& files;
    size_t mainIndex;
    std::vector<LoadedFile> loaded;  // the main executable and the DLLs of the pack it loads
    std::function<std::optional<size_t>(const std::string&)> fileNamed;  // as Windows finds a file beside the tool
    std::function<bool(const std::string&)> allowedMissing;              // a name the vendor allowed missing
};

// Adds what Windows would refuse at start to problems, what may fail later to warnings.
void check_program_needs(const ProgramNeedsInput& input, std::vector<PayloadProblem>& problems,
                         std::vector<PayloadProblem>& warnings);
