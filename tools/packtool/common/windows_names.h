// File names as the launcher will use them on Windows: which names an entry may carry
// (common/case_folding.h: when two names mean the same file).
#pragma once

#include <string>

#include "common/case_folding.h"
#include "launcher/file_names.h"

const size_t kMaxEntryNameUnits = kMaxFileNameUnits;

// The file-name rule a fault stands for, in words ("" for kFileNameAllowed).
std::string file_name_fault_words(FileNameFault fault);

// Why name can't be an entry's name, or "" when it can: the launcher's own rules
// (launcher/file_names.h), in words.
std::string entry_name_problem(const std::u16string& name);
