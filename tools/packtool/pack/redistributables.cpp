#include "pack/redistributables.h"

#include <unordered_map>
#include <vector>

namespace {

struct Runtime {
    std::vector<const char*> stems;  // the DLLs' names without ".dll", lower case; each also with "d"
    const char* years;               // the Visual C++ versions that ship them
    const char* folder;              // their folder in Visual Studio's redist folder, after the processor
};

// The Visual C++ runtimes (docs: "Redistributing Visual C++ Files" and "Determining Which DLLs
// to Redistribute" on Microsoft Learn). The UCRT (ucrtbase.dll, api-ms-win-crt-*) is part of
// Windows 10 and 11, so no pack needs it.
const Runtime kRuntimes[] = {
    {{"vcruntime140", "vcruntime140_1", "msvcp140", "msvcp140_1", "msvcp140_2", "msvcp140_atomic_wait",
      "msvcp140_codecvt_ids", "concrt140", "vccorlib140", "vcomp140", "vcamp140", "mfc140", "mfc140u", "mfcm140",
      "mfcm140u"},
     "2015-2022", "VC\\Redist\\MSVC\\<version>\\%s\\Microsoft.VC143.CRT (MFC: Microsoft.VC143.MFC)"},
    {{"msvcr120", "msvcp120", "vcomp120", "mfc120", "mfc120u"}, "2013", "VC\\redist\\%s\\Microsoft.VC120.CRT"},
    {{"msvcr110", "msvcp110", "vcomp110", "mfc110", "mfc110u"}, "2012", "VC\\redist\\%s\\Microsoft.VC110.CRT"},
    {{"msvcr100", "msvcp100", "vcomp100", "mfc100", "mfc100u"}, "2010", "VC\\redist\\%s\\Microsoft.VC100.CRT"},
    {{"msvcr90", "msvcp90", "msvcm90", "vcomp90", "mfc90", "mfc90u"}, "2008", "VC\\redist\\%s\\Microsoft.VC90.CRT"},
    {{"msvcr80", "msvcp80", "msvcm80", "vcomp80", "mfc80", "mfc80u"}, "2005", "VC\\redist\\%s\\Microsoft.VC80.CRT"},
    {{"msvcr70", "msvcp70", "msvcr71", "msvcp71"}, ".NET 2002-2003", "Common7\\IDE (no %s folder)"},
};

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Each runtime's DLL names, release and debug, to the runtime.
const std::unordered_map<std::string, const Runtime*>& runtime_names() {
    static const std::unordered_map<std::string, const Runtime*> names = [] {
        std::unordered_map<std::string, const Runtime*> map;
        for (const Runtime& runtime : kRuntimes) {
            for (const char* stem : runtime.stems) {
                map[std::string(stem) + ".dll"] = &runtime;
                map[std::string(stem) + "d.dll"] = &runtime;
            }
        }
        return map;
    }();
    return names;
}

}  // namespace

std::optional<Redistributable> redistributable_of(PackSlot slot, const std::string& name) {
    auto found = runtime_names().find(lower(name));
    if (found == runtime_names().end()) return std::nullopt;
    const Runtime& runtime = *found->second;
    std::string folder = runtime.folder;
    folder.replace(folder.find("%s"), 2, slot_name(slot));
    return Redistributable{std::string("the Visual C++ ") + runtime.years + " runtime", folder,
                           std::string("Microsoft's Visual C++ Redistributable (vc_redist.") + slot_name(slot) +
                               ".exe)"};
}
