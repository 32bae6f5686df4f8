// What the DLLs of Windows export, per processor (data/windows-exports-x64.txt and -x86.txt,
// made from mingw-w64's import libraries and Wine's export tables by
// data/make_windows_exports.py), so that an import of a function Windows lacks is refused as
// Windows refuses it at start (c0000139 for a name, c0000138 for an ordinal). An API set
// contract exports what its own list and the list of the DLL it maps to (data/api-sets.txt) name.
#pragma once

#include <string>

#include "pack/payload_checks.h"
#include "pe/pe_imports.h"

enum class WindowsExport {
    Exported,     // a list names it
    NotExported,  // the DLL's list is known and lacks it
    Unknown,      // no list of the DLL is known, or an ordinal that no list numbers: can't be checked
};

// Whether the Windows DLL library (as an import or a forward names it) exports function to
// programs of slot's processor.
WindowsExport windows_export(PackSlot slot, const std::string& library, const ImportedFunction& function);

// Whether a list of what library exports to programs of slot's processor is known (its own or,
// for an API set contract, that of the DLL it maps to).
bool windows_exports_known(PackSlot slot, const std::string& library);
