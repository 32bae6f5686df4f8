// The staging folder, made the launcher's own before anything is written into it.
//
// The launcher runs elevated, but the folder lies in the user's temporary directory, where a
// program without elevation may have made it first and planted files, links or open handles.
// So a folder is used as found only when it is provably the launcher's own: owned by
// Administrators and carrying exactly the protected access list the launcher gives it. Every
// other folder there (the user's, one an elevated process made with an inherited access list,
// another account's, any folder on a volume that keeps no descriptors, such as FAT or Wine's)
// is set aside whole in one rename and a new folder of the launcher's own takes its place; what
// was set aside is then removed as far as it goes, links as links, this run or a later one.
#pragma once

#include <stdint.h>

#include "held/held_folder.h"
#include "platform/platform.h"

// The well-known SIDs the folders' owners are told by, in their string form.
extern const char16_t kAdministratorsSid[];  // BUILTIN\Administrators
extern const char16_t kSystemSid[];          // NT AUTHORITY\SYSTEM

// The access list the staging folder gets, in SDDL: owned by Administrators; full control for
// SYSTEM and Administrators, read and execute for the user; protected, inherited by what is
// created inside. Written to out (capacity units); false when it doesn't fit.
bool build_staging_folder_sddl(char16_t* out, uint32_t capacity, const char16_t* userSid);

// Whether the folder is the launcher's own: owned by Administrators, with exactly the access list
// of build_staging_folder_sddl for userSid, the user running the launcher.
bool is_launchers_own_folder(const platform::FolderSecurity& security, const char16_t* userSid);

// Makes the folder of that name in the held temporary folder the launcher's own and holds it in
// staging (temp its anchor), so that it can't be renamed or replaced while the launcher works in it; a folder found
// there that isn't the launcher's own is set aside (to the first set-aside name that takes it)
// and removed as far as it goes. False after the failure's message has been shown.
bool prepare_staging_folder(const HeldFolder& temp, const char16_t* name, HeldFolder* staging);

// Removes what earlier replacements set aside beside the folder of that name, as far as it goes:
// every set-aside name in the temporary folder, a folder with what it holds, a file or a link as
// a name. What stays is tried again by a later run and never stops this one.
void remove_set_aside_folders(const HeldFolder& temp, const char16_t* name);

// Deletes the executables and libraries an earlier run left in the launcher's own folder: names
// whose long name ends in ".exe" or ".dll", links as links, each seen gone. False after the
// failure's message has been shown: something that matched stays.
bool clear_old_files(const HeldFolder& staging);
