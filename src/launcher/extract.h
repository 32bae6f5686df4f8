// Writing the chosen pack's files into the staging folder, then starting its main executable.
#pragma once

#include <stdint.h>

#include "pack_reader.h"

const uint32_t kMainExecutablePathUnits = 260;      // NUL included

// Finds the pack resource, checks it whole, writes every entry inflated into stagingFolder and,
// when all are written, launches the main executable. Every failure shows one message box and
// launches nothing.
void extract_and_launch(const char16_t* resourceName, const char16_t* stagingFolder);
