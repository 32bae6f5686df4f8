// The resources in a compiled resource file (.res, as llvm-rc writes it): what the build links
// into the launcher, so what a released image must carry besides its packs.
#pragma once

#include <string>
#include <vector>

#include "pe/pe_resources.h"

// Every resource of the file, data included. Throws PeError for a file that is cut short.
std::vector<Resource> read_res_file(const Bytes& bytes);

// resources in the order of a PE resource tree: types, then names, then languages; at each
// level named entries first (by upper-case name), then IDs ascending.
void sort_as_resource_tree(std::vector<Resource>& resources);
