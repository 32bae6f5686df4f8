// Runs one row of the contract (contract_rows.h) through the platform layer's own operations
// (platform.h): whichever implementation is linked, the test double or platform_win32.cpp. What
// only the side can make (files, folders, links, someone else's handles) its SetUp makes.
//
// The outcome is one line of text:
//   an open            "folder at NAME", "file link at NAME" (kind, "link" when the reparse
//                      attribute shows, and the last part of its final path), or "error N"
//   a create           "created" or "error N"
//   a rename           "renamed" or "error N" ("open error N" when the open failed)
//   a deletion         "deleted" or "refused"
//   facts              "file, 2 names" (kind, link, read-only and the name count)
//   a descriptor       "owner admins, protected" (owner: admins, user or other)
//   two opens          "same file" or "other file" (read_file_facts: volume and index)
//   a start            "same image" or "other image" (the created process's image path beside
//                      the held file's device path), " under \Device\" when the held file's
//                      path begins so; "error N" when the start failed
//   after a move       "moved, renamed | held: NAMES | at the old path: NAMES" ("not moved" where
//                      the move was refused; "moved, swapped" where a new folder took the path)
// followed, for every operation that changes something, by " | " and the row's folder listed
// after it: its names in order, each with its flags in brackets (d folder, l reparse point,
// r read-only). A set-up that can't be made on the side gives "no junction" (or "no STEP").
#pragma once

#include <stddef.h>

#include "contract/contract_rows.h"

namespace contract {

// Makes the situations the platform layer has no operation for. Each returns false when the
// side can't make it. Paths are the system's full paths (UTF-16).
struct SetUp {
    bool (*make)(const Step& step, const char16_t* path, const char16_t* targetPath);
    bool (*move)(const char16_t* from, const char16_t* to);  // someone else's rename, by path
    void (*release)();                                       // closes every handle make kept open for the row
};

const size_t kOutcomeSize = 1024;

// Runs the row in the folder rowFolder (a full path; it exists and is empty) and writes its
// outcome (NUL-terminated ASCII) to outcome.
void run_row(const Row& row, const char16_t* rowFolder, const SetUp& setUp, char* outcome);

// The name a row gives, made full ("<255 a>" and the like expanded) into out (256 units + NUL).
void expand_name(const char* name, char16_t* out);

}  // namespace contract
