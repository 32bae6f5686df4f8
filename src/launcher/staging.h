// The launcher's top-level flow: pick the pack, prepare the staging folder, extract and launch.
#pragma once

#include <stdint.h>

extern const char16_t kStagingFolderName[];  // "QuorvelRansomDecryptor"

// "packx64" for PROCESSOR_ARCHITECTURE_AMD64, "packx86" for every other value.
const char16_t* resource_name_for(uint16_t nativeArchitecture);

// Deletes what the pattern in buffer matches, for good and without any dialog. The buffer has at
// least two units to spare behind the pattern's NUL: they become the deletion list's end.
// Returns SHFileOperationW's result.
int delete_by_pattern(char16_t* buffer);

// The access list the staging folder gets, in SDDL: owned by Administrators; full control for
// SYSTEM and Administrators, read and execute for the user; protected, inherited by what is
// created inside. Written to out (capacity units); false when it doesn't fit.
bool build_staging_folder_sddl(char16_t* out, uint32_t capacity, const char16_t* userSid);

// The whole run. Every failure shows one message box; returns 0 on every path.
int run_launcher();
