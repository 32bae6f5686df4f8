// Side-by-side assemblies by their full identity: a manifest's dependency (type, name, version,
// processorArchitecture, publicKeyToken, language) is found only where an assembly of exactly
// that identity exists: one of those a stock Windows 10 and 11 carries in WinSxS, or a private
// assembly of the pack. Otherwise Windows refuses to start the tool (error 14001).
#pragma once

#include <string>

#include "pack/payload_checks.h"
#include "pe/pe_manifest.h"

// Why dependency matches no assembly of Windows' own for programs of slot's processor: "" when
// one matches; else what differs ("Windows' Microsoft.Windows.Common-Controls has the public key
// token 6595b64144ccf1df, not ..."), or "none" when Windows has no assembly of that name.
std::string windows_assembly_mismatch(PackSlot slot, const AssemblyDependency& dependency);

// Why a private assembly whose own identity is found does not satisfy dependency: "" when it does.
std::string private_assembly_mismatch(PackSlot slot, const AssemblyDependency& dependency,
                                      const AssemblyIdentity& found);

// "Microsoft.Windows.Common-Controls 6.0.0.0 (type win32, processorArchitecture *, publicKeyToken
// 6595b64144ccf1df, language *)": a dependency as a message names it.
std::string identity_text(const AssemblyIdentity& identity);
