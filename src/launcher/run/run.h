// The launcher's whole run, top to bottom: the native processor picks the pack, the pack is
// checked, the staging folder is made the launcher's own, the files are written and the tool
// is started.
#pragma once

#include <stdint.h>

// "packx64" for PROCESSOR_ARCHITECTURE_AMD64, "packx86" for every other value.
const char16_t* resource_name_for(uint16_t nativeArchitecture);

// The whole run. Returns 0 when the tool was started (the launcher doesn't wait for it); every
// failure shows one message box and returns that message's exit code.
int run_launcher();
