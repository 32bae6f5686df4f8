// Removing names from a folder without ever following a link: a link is removed as a link, a
// name that can't be told from what it leads to is not removed, a file's attributes are changed
// only where the file has no other name, and a removal counts only once the name is seen gone.
#pragma once

#include <stdint.h>

#include "../platform/platform.h"

// Whether attributes (as GetFileAttributesW gives them) are those of a real folder: there, and
// neither a file nor a link.
bool is_plain_folder(uint32_t attributes);

// Whether the open file or folder is the one at path itself: a handle that a link (in the path
// or at its end) led elsewhere has another final path.
bool is_open_at(platform::Handle handle, const char16_t* path);

// Removes what is at path: a link as a link, a file (read-only or not), a folder with everything
// in it, as far as it goes. True when nothing is at path any more (nothing was there included);
// false when something stays: held open, a link the system shows as plain, a read-only file with
// other names that the system can't delete as a name, or folders nested too deep.
bool remove_name(const char16_t* path);

// Removes each name in folder that selects (given the long name) picks, as remove_name does, and
// goes on past one that stays. False when something picked stays.
bool remove_names_in(const char16_t* folder, bool (*selects)(const char16_t* name));
