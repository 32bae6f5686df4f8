// File names as the launcher will use them on Windows: which names an entry may carry and
// when two names mean the same file.
#pragma once

#include <string>

#include "launcher/file_names.h"

const size_t kMaxEntryNameUnits = kMaxFileNameUnits;

// The file-name rule a fault stands for, in words ("" for kFileNameAllowed).
std::string file_name_fault_words(FileNameFault fault);

// Why name can't be an entry's name, or "" when it can: the launcher's own rules
// (launcher/file_names.h), in words.
std::string entry_name_problem(const std::u16string& name);

// The name as Windows compares it: each unit upper-cased. Two names are the same file when these
// are equal, so a set of them finds duplicates in linear time.
std::u16string windows_upper(std::u16string name);

// Whether Windows would take a and b for the same file: equal after upper-casing each unit.
bool same_windows_name(const std::u16string& a, const std::u16string& b);

// The part of a Linux path after its last slash ("" for a path that ends in one).
std::string base_name(const std::string& path);
