// The files a pack is made of, from the paths a user gives: a file under its base name, or a
// folder whose files are all taken, by name.
#pragma once

#include <string>
#include <vector>

#include "pack/pack_build.h"

// Throws ToolError for a folder that holds a folder, which a pack can't carry.
std::vector<PackSource> sources_of(const std::vector<std::string>& paths);
