// What a DLL name found in a file's data (pe/dll_name_texts.h) stands for, as LoadLibrary would
// find it: a file of the tool's own, a Windows DLL (of an optional feature, maybe), or a DLL that
// is neither, which the tool may fail to load and which the elevated tool searches for in the
// user's folders.
#pragma once

#include <functional>
#include <string>

#include "pack/payload_checks.h"

struct RuntimeLoad {
    std::string name;      // "" when the name is the tool's own or a stock Windows DLL's; else as reported
    bool feature = false;  // name is a Windows DLL that only an optional feature brings
};

// The text may begin with the tail of another text that a compiler packed before it
// ("rntdll.dll"): it counts as its shortest tail that is known. own tells a name of the pack, of
// the file itself or of what it imports; a Visual C++ runtime's name counts as known, as the
// static runtime names its DLLs in its data.
RuntimeLoad runtime_load(PackSlot slot, const std::string& text, const std::function<bool(const std::string&)>& own);
