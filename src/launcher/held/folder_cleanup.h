// Removing names from a held folder without ever following a link: each name is opened relative
// to the folder's handle and deleted through that handle, a link is removed as a link, a name
// that can't be told from what it leads to is not removed, a file's attributes are changed only
// where the file has no other name, and a removal counts only once the name is seen gone.
#pragma once

#include <stdint.h>

#include "held/held_folder.h"

// Whether attributes (as a listing or read_file_facts gives them) are those of a real folder:
// there, and neither a file nor a link.
bool is_plain_folder(uint32_t attributes);

// Removes what is at name in the folder: a link as a link, a file (read-only or not), a folder
// with everything in it, as far as it goes. True when nothing is at the name any more (nothing
// was there included); false when something stays: held open, a link the system shows as plain,
// a read-only file with other names that the system can't delete as a name, or folders nested
// too deep. Nothing is renamed or deleted unless the path of the folder's anchor
// (held_folder.h) still leads to it.
bool remove_name_in(const HeldFolder& folder, const char16_t* name);

// As remove_name_in, but a real folder at the name stays (false).
bool remove_file_or_link_in(const HeldFolder& folder, const char16_t* name);

// Removes everything in the held folder, then the folder itself through its handle, as
// remove_name_in does. True when it is gone.
bool remove_held_folder(const HeldFolder& folder);

// Removes each name in the folder that matches mask (platform::open_folder_scan's expression) and
// that selects (given the long name) picks, as remove_name_in does, and goes on past one that
// stays. Only the names the mask matches are listed, so the cost follows them, not the folder's
// size. False when something picked stays or the listing failed.
bool remove_names_in(const HeldFolder& folder, const char16_t* mask, bool (*selects)(const char16_t* name));
