// File names as the launcher will use them on Windows: which names an entry may carry and
// when two names mean the same file.
#pragma once

#include <string>

const size_t kMaxEntryNameUnits = 259;  // the 260-unit name field holds the NUL too

// Why name can't be an entry's name, or "" when it can. Beyond what the launcher's reader
// refuses (empty, ".", "..", a folder or drive part), this also refuses what Windows can't
// create as given: control characters and < > " | ? *, a trailing dot or blank, device names
// (CON, NUL, COM1, ...), and names longer than the name field.
std::string entry_name_problem(const std::u16string& name);

// Whether Windows would take a and b for the same file: equal after upper-casing each unit.
bool same_windows_name(const std::u16string& a, const std::u16string& b);

// The part of a Linux path after its last slash ("" for a path that ends in one).
std::string base_name(const std::string& path);
