// Checking a pack: the launcher's reader (pack/pack_contents.h), then every rule it does not
// check before extracting, in one place: every entry inflates within the launcher's 16 MiB
// buffer, no two entries are one file on Windows, the main executable is a program for the
// pack's processor and no library is for the other one (pack/payload_checks.h). Used by
// embed and inspect; a rule added here (such as the closure of the main executable's
// imports) reaches both.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pack/pack_contents.h"

struct PackCheck {
    std::optional<PackContents> contents;  // unset when the launcher's reader refuses the pack
    std::optional<PackSlot> slot;          // the one asked for, else its main executable's
    std::vector<std::string> problems;     // each says what breaks and for which entry

    bool passed() const { return problems.empty(); }
};

// The check of the pack in bytes; slot, when known, is the processor it must be for.
PackCheck check_pack(const std::vector<uint8_t>& bytes, std::optional<PackSlot> slot);
