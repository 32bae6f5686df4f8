#include "staging_folder.h"

#include "folder_cleanup.h"
#include "messages.h"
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

bool is_launchers_own_folder(const platform::FolderSecurity& security, const char16_t* userSid) {
    return text_equal_ignoring_ascii_case(security.ownerSid, kAdministratorsSid) && security.daclProtected &&
           security.aceCount == 3 && is_ace(security.aces[0], kFullAccess, kSystemSid) &&
           is_ace(security.aces[1], kFullAccess, kAdministratorsSid) &&
           is_ace(security.aces[2], kReadAndExecute, userSid);
}

// Keeps a held folder only when it is a plain folder where the path says. Both the open folder
// and the path must be plain: some file systems open a link's target even when asked not to
// follow it, but still mark the link at its path. kInvalidHandle after a message.
static platform::Handle keep_if_plain(platform::Handle folder, const char16_t* path) {
    platform::FileFacts facts = {};
    if (platform::read_file_facts(folder, &facts) && is_plain_folder(facts.attributes) &&
        is_plain_folder(platform::GetFileAttributesW(path)) && is_open_at(folder, path))
        return folder;
    platform::CloseHandle(folder);
    show_error(kUnsafeStagingFolder);
    return platform::kInvalidHandle;
}

// Opens the folder without following a link and keeps it open. kInvalidHandle after a message.
static platform::Handle hold_folder(const char16_t* path) {
    platform::Handle folder = platform::open_folder_no_follow(path);
    if (folder == platform::kInvalidHandle) {
        show_error(kCouldNotSecureStagingFolder);
        return platform::kInvalidHandle;
    }
    return keep_if_plain(folder, path);
}

// A new folder carries its descriptor from its first moment and is held from then on, so
// nobody else ever had access to it.
static platform::Handle create_own_folder(const char16_t* path, const char16_t* sddl) {
    platform::Handle folder = platform::create_folder_held(path, sddl);
    if (folder == platform::kInvalidHandle) {
        // Made again by someone else since it was set aside or found missing: not the launcher's.
        bool exists = platform::GetLastError() == platform::ERROR_ALREADY_EXISTS;
        show_error(exists ? kUnsafeStagingFolder : kCouldNotSecureStagingFolder);
        return platform::kInvalidHandle;
    }
    return keep_if_plain(folder, path);
}

// Set-aside folders lie beside the staging folder, on its volume, so that setting one aside is a
// rename; there are a few, so that one that can't be removed yet never blocks a later run.
static const uint32_t kSetAsideSlots = 4;

static bool compose_set_aside_path(char16_t* out, const char16_t* stagingFolder, uint32_t slot) {
    char16_t suffix[] = u".old-1";
    suffix[5] = static_cast<char16_t>(u'1' + slot);
    return compose_path(out, u"%s%s", stagingFolder, suffix);
}

// Moves the folder at path aside whole, in one rename, so that nothing in it is lost if the run
// stops later and nothing of it is left half removed. False when every slot is taken or the
// rename is refused (on Windows: a handle open on something inside).
static bool set_aside(const char16_t* path) {
    for (uint32_t slot = 0; slot < kSetAsideSlots; ++slot) {
        char16_t asidePath[kPathBufferUnits];
        if (!compose_set_aside_path(asidePath, path, slot)) return false;
        if (platform::MoveFileExW(path, asidePath, 0)) return true;
        uint32_t error = platform::GetLastError();
        if (error != platform::ERROR_ALREADY_EXISTS && error != platform::ERROR_FILE_EXISTS) return false;
    }
    return false;
}

// A folder that isn't provably the launcher's own may hold anything planted (an external
// manifest, a private assembly, a library the tool would load): it is set aside, and a folder of
// the launcher's own takes its place.
static platform::Handle replace_folder(const char16_t* path, const char16_t* sddl) {
    if (!set_aside(path)) {
        show_error(kCouldNotRemoveOldFiles);
        return platform::kInvalidHandle;
    }
    return create_own_folder(path, sddl);
}

static platform::Handle take_existing_folder(const char16_t* path, const char16_t* sddl, const char16_t* userSid) {
    platform::Handle folder = hold_folder(path);
    if (folder == platform::kInvalidHandle) return folder;
    platform::FolderSecurity security;
    if (platform::read_folder_security(folder, &security) && is_launchers_own_folder(security, userSid)) return folder;
    platform::CloseHandle(folder);
    return replace_folder(path, sddl);
}

platform::Handle prepare_staging_folder(const char16_t* stagingFolder) {
    char16_t userSid[platform::kSidUnits];
    char16_t sddl[kSddlUnits];
    if (!platform::read_user_sid(userSid, platform::kSidUnits) ||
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

void remove_set_aside_folders(const char16_t* stagingFolder) {
    for (uint32_t slot = 0; slot < kSetAsideSlots; ++slot) {
        char16_t asidePath[kPathBufferUnits];
        if (compose_set_aside_path(asidePath, stagingFolder, slot)) remove_name(asidePath);
    }
}

static bool has_extension(const char16_t* name, const char16_t* extension) {
    const char16_t* lastDot = nullptr;
    for (const char16_t* at = name; *at != 0; ++at) {
        if (*at == u'.') lastDot = at;
    }
    return lastDot != nullptr && text_equal_ignoring_ascii_case(lastDot, extension);
}

// By the long name's own extension: a pattern such as "*.exe" also matches 8.3 short names, so
// "scan.executive" (SCAN~1.EXE) would go too.
static bool is_executable_or_library(const char16_t* name) {
    return has_extension(name, u".exe") || has_extension(name, u".dll");
}

bool clear_old_files(const char16_t* stagingFolder) {
    if (remove_names_in(stagingFolder, is_executable_or_library)) return true;
    show_error(kCouldNotRemoveOldFiles);
    return false;
}
