// The staging folder, made the launcher's own before anything is written into it.
//
// The launcher runs elevated, but the folder lies in the user's temporary directory, where a
// program without elevation may have made it first and planted files, links or open handles.
// So a folder is used only when it is provably the launcher's own: owned by Administrators and
// carrying exactly the protected access list the launcher gives it. A folder the user owns is
// removed whole (links as links) and made anew; one of any other owner stops the run. A volume
// that keeps no security descriptors (FAT; Wine) has no boundary to keep: there the folder is
// used as it is, with the link-safe steps alone.
#pragma once

#include <stdint.h>

#include "../platform/platform.h"

// The access list the staging folder gets, in SDDL: owned by Administrators; full control for
// SYSTEM and Administrators, read and execute for the user; protected, inherited by what is
// created inside. Written to out (capacity units); false when it doesn't fit.
bool build_staging_folder_sddl(char16_t* out, uint32_t capacity, const char16_t* userSid);

enum FolderOwnership { kFolderIsOwn, kFolderIsUsers, kFolderIsForeign };

// Whose the folder is, by its owner and access list; userSid is the user running the launcher.
FolderOwnership folder_ownership(const platform::FolderSecurity& security, const char16_t* userSid);

// Makes the staging folder the launcher's own and returns it held open, so that it can't be
// renamed or replaced while the launcher works in it. kInvalidHandle after the failure's
// message has been shown.
platform::Handle prepare_staging_folder(const char16_t* stagingFolder);

// Deletes the executables and libraries an earlier run left ("*.exe", then "*.dll"), links as
// links. False after the failure's message has been shown: something that matched stays.
bool clear_old_files(const char16_t* stagingFolder);
