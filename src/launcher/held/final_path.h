// Reading a handle's final path: what platform::read_final_path gives, in the form every other
// call takes.
#pragma once

#include <stdint.h>

#include "text/text.h"

// A final path of a composed path and its longest prefix ("\\?\UNC"), NUL included; one longer is
// not the same path.
const uint32_t kFinalPathUnits = kPathBufferUnits + 8;
// A final path with the volume's device name in place of its drive ("\Device\HarddiskVolume3"
// for "\\?\C:"), room enough for any device's name.
const uint32_t kDevicePathUnits = kFinalPathUnits + 64;

// Turns a path that platform::read_final_path gave ("\\?\C:\..." or "\\?\UNC\server\...") into
// the form that every other call takes ("C:\..." or "\\server\..."), in place.
void strip_final_path_prefix(char16_t* path);
