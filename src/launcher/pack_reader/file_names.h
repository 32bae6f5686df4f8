// Which names a file in the staging folder may carry: one rule set for the launcher, which
// refuses a pack holding any other name, and for the release tools, which refuse to make or
// ship one. A name that Windows would map to a device, change or read as a path is refused,
// since the file written would not be the file the tool expects beside it.
#pragma once

#include <stdint.h>

enum FileNameFault {
    kFileNameAllowed,
    kFileNameEmpty,
    kFileNameTooLong,           // over 255 units: no Windows file system holds a longer name
    kFileNameDotOrDotDot,       // "." or "..": the folder itself or its parent
    kFileNameHasFolderOrDrive,  // \ / or :
    kFileNameHasReservedUnit,   // < > " | ? * or a control character (below U+0020)
    kFileNameEndsInDotOrBlank,  // Windows drops them, so another name would be written
    kFileNameIsDevice,          // CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with ¹ ² ³), CONIN$, CONOUT$
};

// A name component holds at most 255 units on NTFS, FAT and exFAT alike: a longer entry name,
// though the pack's 260-unit field holds it, could never be created on any machine.
const uint32_t kMaxFileNameUnits = 255;

// The first rule that name (UTF-16, units long, no NUL needed) breaks, or kFileNameAllowed.
FileNameFault file_name_fault(const char16_t* name, uint32_t units);

// Whether two names of units units each surely name the same file: equal but for the case of
// ASCII letters (every Windows file system folds those; the folding of other letters varies).
bool same_file_name_le(const uint8_t* a, const uint8_t* b, uint32_t units);

// The same for a name stored as UTF-16LE bytes, as packs hold it.
FileNameFault file_name_fault_le(const uint8_t* name, uint32_t units);
