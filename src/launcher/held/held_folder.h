// A folder held open from the moment it was checked until the run is done with it.
//
// The user owns every folder of the temporary directory's path and can swap any of them for a
// link at any moment, so after its check a held folder is never reached by a path again: every
// name in it is opened, made, renamed, listed and deleted relative to its handle. Held without
// delete sharing, it can't be renamed or deleted; and on Windows no folder above it can be
// renamed either while it is open, so its path keeps leading to it. (Wine renames a folder above
// it, and then acts by the old path where it renames or deletes: is_still_at_its_path tells.)
#pragma once

#include <stdint.h>

#include "platform/platform.h"
#include "text/text.h"

struct HeldFolder {
    platform::Handle handle;
    // Where its handle led when it was checked ("C:\..." or "\\server\...", no backslash at the
    // end but at a drive's root).
    char16_t path[kPathBufferUnits];
    platform::FileFacts facts;
    // The held folder it lies in and is checked against: nothing in it is renamed or deleted
    // unless that folder's path still leads to that folder (the temporary directory, every held
    // folder's anchor). nullptr for the anchor itself, which is checked against its own path.
    const HeldFolder* anchor;
};

// Holds the folder at path (links followed, to where it really is) and checks it on the handle:
// a folder, whose final path fits. False when it can't be had; the handle is then closed. The
// folder is an anchor: checked against its own path.
bool hold_folder_at(const char16_t* path, HeldFolder* folder);

// Composes "<folder's final path as it is now>\<name>" into out (kPathBufferUnits units): the path
// that leads to the name while the folder is held. False when it can't be read or would be cut.
bool compose_current_name_path(char16_t* out, const HeldFolder& folder, const char16_t* name);

// Whether the handle is open on the name in the folder itself: a handle that a link led elsewhere
// (a Unix link under Wine, which opens as what it leads to) has another final path.
bool is_open_at(platform::Handle item, const HeldFolder& folder, const char16_t* name);

// Whether the held folder's path, opened again, still leads to it (the same file): before a
// rename or a deletion, which Wine does by path.
bool is_still_at_its_path(const HeldFolder& folder);

// The folder the held folder is checked against: its anchor, or itself when it is one.
const HeldFolder& anchor_of(const HeldFolder& folder);

// Whether two facts are of the same file.
bool is_same_file(const platform::FileFacts& a, const platform::FileFacts& b);

// Composes "<folder>\<name>" into out (kPathBufferUnits units); false when it would be cut.
bool compose_name_path(char16_t* out, const HeldFolder& folder, const char16_t* name);

void release_folder(HeldFolder* folder);
