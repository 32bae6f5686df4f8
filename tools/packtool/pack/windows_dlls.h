// Which DLLs are part of Windows, so that a pack needn't carry them: the names of the reviewed
// list of each processor (data/windows-dlls-x64.txt, data/windows-dlls-x86.txt) and the API set
// contracts of data/api-sets.txt, compiled into the tool so that a verdict depends on the tool's
// build alone.
#pragma once

#include <optional>
#include <string>

#include "pack/payload_checks.h"

struct WindowsDll {
    bool knownDll = false;     // Windows always loads its own copy (a KnownDLL)
    const char* feature = "";  // "": in every stock install; else the optional feature that brings it
    bool apiSet = false;       // an API set contract, resolved through Windows' schema
};

// What Windows has of name (as an import names it, compared as Windows compares file names) for
// programs of slot's processor; nullopt when a stock Windows 10 or 11 has no such DLL.
std::optional<WindowsDll> windows_dll(PackSlot slot, const std::u16string& name);

inline bool is_windows_dll(PackSlot slot, const std::u16string& name) { return windows_dll(slot, name).has_value(); }
