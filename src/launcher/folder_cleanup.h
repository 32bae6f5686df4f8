// Removing what lies in a folder without ever following a link: a link is removed as a link,
// and nothing outside the folder is touched, whatever was planted in it.
#pragma once

#include <stdint.h>

// Whether attributes (as GetFileAttributesW gives them) are those of a real folder: there, and
// neither a file nor a link.
bool is_plain_folder(uint32_t attributes);

// Removes what is at path, whose attributes (as GetFileAttributesW gives them) are known: a link
// as a link, a file (read-only or not), a folder with everything in it. False when something
// stays, or the folder is nested too deep to be removed safely.
bool remove_without_following(const char16_t* path, uint32_t attributes);

// Removes what namePattern ("*.exe") matches in folder, each as remove_without_following does.
// False when something that matched stays.
bool remove_matches(const char16_t* folder, const char16_t* namePattern);
