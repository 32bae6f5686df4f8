// DLLs that are no part of Windows but that Microsoft redistributes for programs to carry: the
// Visual C++ runtime of each compiler version. A release that misses one names it as such, with
// where a vendor gets its DLLs.
#pragma once

#include <optional>
#include <string>

#include "pack/payload_checks.h"

struct Redistributable {
    std::string product;  // "the Visual C++ 2015-2022 runtime"
    std::string folder;   // its DLLs in Visual Studio's redist folder, for slot: "...\x64\Microsoft.VC143.CRT"
    std::string package;  // Microsoft's installer of it: "the Visual C++ Redistributable (vc_redist.x64.exe)"
};

// The redistributable that the DLL name (as an import names it) belongs to; nullopt for any other.
std::optional<Redistributable> redistributable_of(PackSlot slot, const std::string& name);
