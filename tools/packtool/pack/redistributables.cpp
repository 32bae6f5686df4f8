#include "pack/redistributables.h"

#include <regex>
#include <vector>

namespace {

struct Runtime {
    const char* pattern;  // the DLL names, lower case (an ECMAScript regular expression)
    const char* years;    // the Visual C++ versions that ship them
    const char* folder;   // their folder in Visual Studio's redist folder, after the processor
};

// The Visual C++ runtimes (docs: "Redistributing Visual C++ Files" and "Determining Which DLLs
// to Redistribute" on Microsoft Learn). The UCRT (ucrtbase.dll, api-ms-win-crt-*) is part of
// Windows 10 and 11, so no pack needs it.
const Runtime kRuntimes[] = {
    {"(vcruntime140(_1)?|msvcp140(_1|_2|_atomic_wait|_codecvt_ids)?|concrt140|vccorlib140|vcomp140|vcamp140|"
     "mfc140u?|mfcm140u?)d?\\.dll",
     "2015-2022", "VC\\Redist\\MSVC\\<version>\\%s\\Microsoft.VC143.CRT (MFC: Microsoft.VC143.MFC)"},
    {"(msvcr|msvcp|vcomp|mfc)120[ud]?\\.dll", "2013", "VC\\redist\\%s\\Microsoft.VC120.CRT"},
    {"(msvcr|msvcp|vcomp|mfc)110[ud]?\\.dll", "2012", "VC\\redist\\%s\\Microsoft.VC110.CRT"},
    {"(msvcr|msvcp|vcomp|mfc)100[ud]?\\.dll", "2010", "VC\\redist\\%s\\Microsoft.VC100.CRT"},
    {"(msvcr|msvcp|msvcm|vcomp|mfc)90[ud]?\\.dll", "2008", "VC\\redist\\%s\\Microsoft.VC90.CRT"},
    {"(msvcr|msvcp|msvcm|vcomp|mfc)80[ud]?\\.dll", "2005", "VC\\redist\\%s\\Microsoft.VC80.CRT"},
    {"(msvcr|msvcp)7[01]d?\\.dll", ".NET 2002-2003", "Common7\\IDE (no %s folder)"},
};

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

}  // namespace

std::optional<Redistributable> redistributable_of(PackSlot slot, const std::string& name) {
    static const std::vector<std::regex> patterns = [] {
        std::vector<std::regex> compiled;
        for (const Runtime& runtime : kRuntimes) compiled.emplace_back(runtime.pattern);
        return compiled;
    }();
    std::string key = lower(name);
    for (size_t i = 0; i < patterns.size(); ++i) {
        const Runtime& runtime = kRuntimes[i];
        if (!std::regex_match(key, patterns[i])) continue;
        std::string folder = runtime.folder;
        folder.replace(folder.find("%s"), 2, slot_name(slot));
        return Redistributable{std::string("the Visual C++ ") + runtime.years + " runtime", folder,
                               std::string("Microsoft's Visual C++ Redistributable (vc_redist.") + slot_name(slot) +
                                   ".exe)"};
    }
    return std::nullopt;
}
