// Checking a pack: the launcher's reader (pack/pack_contents.h), then every rule it does not
// check before extracting, in one place: every entry inflates within the launcher's 16 MiB
// buffer, no two entries are one file on Windows, the main executable is a program for the
// pack's processor and no library is for the other one (pack/payload_checks.h), and every DLL
// the tool loads is in the pack or part of Windows (pack/import_closure.h). Used by embed and
// inspect; a rule added here reaches both.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pack/import_closure.h"
#include "pack/pack_contents.h"

struct PackCheck {
    std::optional<PackContents> contents;  // unset when the launcher's reader refuses the pack
    std::optional<PackSlot> slot;          // the one asked for, else its main executable's
    std::vector<std::string> problems;     // each says what breaks and for which entry
    std::vector<std::string> warnings;     // what may break later: missing delay-loaded DLLs
    std::optional<ImportClosure> imports;  // set when the main executable was found and is for a slot
    // What helps with a problem or a warning, by its index there, for the command to say.
    std::map<size_t, std::vector<Hint>> problemHints, warningHints;

    bool passed() const { return problems.empty(); }
};

// The check of the pack in bytes; slot, when known, is the processor it must be for.
// allowedMissing names DLLs that may be neither in the pack nor part of Windows.
PackCheck check_pack(const std::vector<uint8_t>& bytes, std::optional<PackSlot> slot,
                     const std::vector<std::string>& allowedMissing = {});
