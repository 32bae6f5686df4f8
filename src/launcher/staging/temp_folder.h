// Where the staging folder goes: the user's temporary directory, as Windows resolves it.
#pragma once

#include <stdint.h>

#include "held/held_folder.h"

// The most a set-aside name adds to the staging folder's: ".old-", a process id, "-" and a tick
// count (the last resort of set_aside); and a path composed inside it, a backslash and a name.
const uint32_t kSetAsideTailUnits = 5 + 10 + 1 + 10;

// Holds the temporary directory until the run ends: its path as GetTempPathW gives it, links in
// it followed once, now, to where it really is (the environment that names it is the user's).
// False when it can't be had or held.
bool hold_temp_folder(HeldFolder* temp);

// Whether the held temporary folder can keep a folder the launcher's own, checked on its handle;
// false after the failure's message has been shown. Its volume must be local (a disk, not a
// redirector or a network file system, and its final path no UNC path), and it must be the
// user's own (owned by the user running the launcher; for SYSTEM, by SYSTEM or Administrators,
// as the system's temporary folder is). On Windows its volume must also keep access lists
// (FILE_PERSISTENT_ACLS), and every folder of its path must lie on that volume, so that no mount
// point lies in the path: the held folders pin every folder above them on their own volume only.
// Under Wine, where every program runs as the same Unix user and no volume keeps descriptors,
// those two give nothing and are not asked.
bool check_temp_folder(const HeldFolder& temp);

// The staging folder's path inside the held temporary directory, into out (kPathBufferUnits
// units). False when it, or a set-aside name beside it, would be cut.
bool build_staging_folder_path(char16_t* out, const HeldFolder& temp);
