#include "staging_folder.h"

#include "folder_cleanup.h"
#include "messages.h"
#include "temp_folder.h"
#include "text.h"

static const uint32_t kSddlUnits = 512;
static const char16_t kAdministratorsSid[] = u"S-1-5-32-544";
static const char16_t kSystemSid[] = u"S-1-5-18";
static const uint32_t kFullAccess = 0x1F01FF;      // FILE_ALL_ACCESS, "FA"
static const uint32_t kReadAndExecute = 0x1200A9;  // FILE_GENERIC_READ | FILE_GENERIC_EXECUTE

bool build_staging_folder_sddl(char16_t* out, uint32_t capacity, const char16_t* userSid) {
    out[0] = 0;
    return text_append(out, capacity, u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;") &&
           text_append(out, capacity, userSid) && text_append(out, capacity, u")");
}

static bool is_ace(const platform::Ace& ace, uint32_t mask, const char16_t* sid) {
    return ace.type == platform::ACCESS_ALLOWED_ACE_TYPE &&
           ace.flags == (platform::OBJECT_INHERIT_ACE | platform::CONTAINER_INHERIT_ACE) && ace.mask == mask &&
           text_equal_ignoring_ascii_case(ace.sid, sid);
}

// Exactly what build_staging_folder_sddl describes.
static bool is_own_security(const platform::FolderSecurity& security, const char16_t* userSid) {
    return text_equal_ignoring_ascii_case(security.ownerSid, kAdministratorsSid) && security.daclProtected &&
           security.aceCount == 3 && is_ace(security.aces[0], kFullAccess, kSystemSid) &&
           is_ace(security.aces[1], kFullAccess, kAdministratorsSid) &&
           is_ace(security.aces[2], kReadAndExecute, userSid);
}

FolderOwnership folder_ownership(const platform::FolderSecurity& security, const char16_t* userSid) {
    if (is_own_security(security, userSid)) return kFolderIsOwn;
    if (text_equal_ignoring_ascii_case(security.ownerSid, userSid)) return kFolderIsUsers;
    return kFolderIsForeign;
}

// Whether the open folder is where the path says: no link in the path led elsewhere.
static bool is_at_path(platform::Handle folder, const char16_t* path) {
    char16_t finalPath[kTextBufferUnits];
    if (platform::GetFinalPathNameByHandleW(folder, finalPath, kTextBufferUnits - 1) == 0) return false;
    strip_final_path_prefix(finalPath);
    return text_equal_ignoring_ascii_case(finalPath, path);
}

// Keeps a held folder only when it is a plain folder where the path says. Both the open folder
// and the path must be plain: some file systems open a link's target even when asked not to
// follow it, but still mark the link at its path. kInvalidHandle after a message.
static platform::Handle keep_if_plain(platform::Handle folder, const char16_t* path) {
    if (is_plain_folder(platform::GetFileAttributesByHandle(folder)) &&
        is_plain_folder(platform::GetFileAttributesW(path)) && is_at_path(folder, path))
        return folder;
    platform::CloseHandle(folder);
    show_error(kUnsafeStagingFolder);
    return platform::kInvalidHandle;
}

// Opens the folder without following a link and keeps it open. kInvalidHandle after a message.
static platform::Handle hold_folder(const char16_t* path) {
    platform::Handle folder = platform::OpenDirectoryNoFollow(path);
    if (folder == platform::kInvalidHandle) {
        show_error(kCouldNotSecureStagingFolder);
        return platform::kInvalidHandle;
    }
    return keep_if_plain(folder, path);
}

// A new folder carries its descriptor from its first moment and is held from then on, so
// nobody else ever had access to it.
static platform::Handle create_own_folder(const char16_t* path, const char16_t* sddl) {
    platform::Handle folder = platform::CreateDirectoryHeld(path, sddl);
    if (folder == platform::kInvalidHandle) {
        // Made again by someone else since it was removed or found missing: not the launcher's.
        bool exists = platform::GetLastError() == platform::ERROR_ALREADY_EXISTS;
        show_error(exists ? kUnsafeStagingFolder : kCouldNotSecureStagingFolder);
        return platform::kInvalidHandle;
    }
    return keep_if_plain(folder, path);
}

enum SecurityKept { kSecurityKept, kSecurityNotKept, kSecurityUnknown };

// Whether the volume keeps security descriptors. A new folder, made with the launcher's
// descriptor and held from its first moment, shows it: nobody else could change it, so it reads
// back as given exactly where descriptors are kept. Wine and FAT read back something else.
// (The user's own folder can't show it: a handle the user opened on it before could rewrite
// whatever the launcher sets.) The probe sits beside the staging folder, on its volume.
static SecurityKept volume_keeps_security(const char16_t* stagingFolder, const char16_t* sddl,
                                          const char16_t* userSid) {
#ifdef LAUNCHER_ASSUME_SECURITY_KEPT
    // A test build: Wine takes the path that Windows takes on NTFS.
    (void)stagingFolder, (void)sddl, (void)userSid;
    return kSecurityKept;
#else
    char16_t probePath[kPathBufferUnits];
    if (!compose_path(probePath, u"%s%s", stagingFolder, u".probe")) return kSecurityUnknown;
    platform::Handle probe = platform::CreateDirectoryHeld(probePath, sddl);
    // One left by a run that ended early, or put there by someone: it goes (as an empty folder or
    // a link, never what a link leads to) and a new one is made.
    if (probe == platform::kInvalidHandle && platform::GetLastError() == platform::ERROR_ALREADY_EXISTS &&
        platform::RemoveDirectoryW(probePath))
        probe = platform::CreateDirectoryHeld(probePath, sddl);
    if (probe == platform::kInvalidHandle) return kSecurityUnknown;
    platform::FolderSecurity readBack;
    bool read = platform::GetFolderSecurity(probe, &readBack);
    platform::CloseHandle(probe);
    platform::RemoveDirectoryW(probePath);
    if (!read) return kSecurityUnknown;
    return folder_ownership(readBack, userSid) == kFolderIsOwn ? kSecurityKept : kSecurityNotKept;
#endif
}

// The user's folder goes, with everything in it, and a folder of the launcher's own takes its
// place.
static platform::Handle replace_users_folder(const char16_t* path, const char16_t* sddl) {
    if (!remove_without_following(path, platform::FILE_ATTRIBUTE_DIRECTORY)) {
        show_error(kCouldNotRemoveOldFiles);
        return platform::kInvalidHandle;
    }
    return create_own_folder(path, sddl);
}

static platform::Handle take_existing_folder(const char16_t* path, const char16_t* sddl, const char16_t* userSid) {
    platform::Handle folder = hold_folder(path);
    if (folder == platform::kInvalidHandle) return folder;
    platform::FolderSecurity security;
    FolderOwnership ownership =
        platform::GetFolderSecurity(folder, &security) ? folder_ownership(security, userSid) : kFolderIsForeign;
    if (ownership == kFolderIsOwn) return folder;
    if (ownership == kFolderIsUsers) {
        // Probed while the folder is held: nothing above it can be renamed meanwhile.
        SecurityKept kept = volume_keeps_security(path, sddl, userSid);
        if (kept == kSecurityNotKept) return folder;  // no boundary to keep
        platform::CloseHandle(folder);
        if (kept == kSecurityKept) return replace_users_folder(path, sddl);
        show_error(kCouldNotSecureStagingFolder);
        return platform::kInvalidHandle;
    }
    platform::CloseHandle(folder);
    show_error(kCouldNotSecureStagingFolder);
    return platform::kInvalidHandle;
}

platform::Handle prepare_staging_folder(const char16_t* stagingFolder) {
    char16_t userSid[platform::kSidUnits];
    char16_t sddl[kSddlUnits];
    if (!platform::GetTokenUserSidString(userSid, platform::kSidUnits) ||
        !build_staging_folder_sddl(sddl, kSddlUnits, userSid)) {
        show_error(kCouldNotSecureStagingFolder);
        return platform::kInvalidHandle;
    }
    uint32_t attributes = platform::GetFileAttributesW(stagingFolder);
    if (attributes == platform::INVALID_FILE_ATTRIBUTES) return create_own_folder(stagingFolder, sddl);
    if (!is_plain_folder(attributes)) {
        show_error(kUnsafeStagingFolder);
        return platform::kInvalidHandle;
    }
    return take_existing_folder(stagingFolder, sddl, userSid);
}

bool clear_old_files(const char16_t* stagingFolder) {
    if (remove_matches(stagingFolder, u"*.exe") && remove_matches(stagingFolder, u"*.dll")) return true;
    show_error(kCouldNotRemoveOldFiles);
    return false;
}
