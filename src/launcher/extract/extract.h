// The chosen pack: found among the launcher's resources and checked whole, then its files
// written into the staging folder.
#pragma once

#include <stdint.h>

#include "held/held_folder.h"
#include "pack_reader/pack_reader.h"

// Finds the pack resource and checks it whole: its structure, every name, and that the main
// executable is among the entries. False after the failure's message has been shown.
bool find_pack(const char16_t* resourceName, const uint8_t** pack, PackHeader* header);

// The staging folder, a backslash and the main executable name, into out (kPathBufferUnits
// units); false when it would be longer than a program path may be.
bool build_main_executable_path(char16_t* out, const char16_t* stagingFolder, const PackHeader& header);

// Writes every entry, inflated, in stored order, into the held staging folder. Each file is
// created new, relative to the folder's handle; whatever holds an entry's name is removed (a link
// as a link) only when the creation finds it there, so nothing is written through a link or into
// a file someone else made. False after the failure's message has been shown.
bool write_pack_files(const uint8_t* pack, const PackHeader& header, const HeldFolder& staging);

// Writes the pack as write_pack_files does and starts the tool as early as that can be: its
// process is created suspended (create_tool_suspended_in) as soon as the main executable's entry
// (the last of that name, which is what stays) is written, closed and checked, and let run once
// the last entry is written. A failure in between ends it before it ran anything of its own, and
// then shows the failure's one box. False after the failure's message has been shown.
bool write_pack_and_start_tool(const uint8_t* pack, const PackHeader& header, const HeldFolder& staging);
