// The names a pack's entries may carry: the launcher writes each entry under its name into its
// one folder, so an entry's name is a file name it can create there.
#pragma once

#include <stddef.h>

#include <string>

#include "launcher/file_names.h"

const size_t kMaxEntryNameUnits = kMaxFileNameUnits;

// Why name can't be an entry's name, or "" when it can: the launcher's own rules
// (launcher/file_names.h), in words.
std::string entry_name_problem(const std::u16string& name);
