#include "staging/staging_folder.h"

#include "held/folder_cleanup.h"
#include "held/set_aside_names.h"
#include "messages/messages.h"
#include "text/text.h"

static const uint32_t kSddlUnits = 512;
const char16_t kAdministratorsSid[] = u"S-1-5-32-544";
const char16_t kSystemSid[] = u"S-1-5-18";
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

// Whether the handle is open on the name itself in the temporary folder, its facts read (on the
// temporary folder's volume, whose serial was read when it was held): some file systems open a
// link's target even when asked not to follow it (Wine's Unix links), and then its final path is
// another. Such a name can be neither used nor set aside (a rename would move what it leads to):
// false after a message, the handle released.
static bool is_the_name_itself(HeldFolder* found, const HeldFolder& temp, const char16_t* name) {
    if (platform::read_facts_on_volume(found->handle, temp.facts.volume, &found->facts) &&
        is_open_at(found->handle, temp, name))
        return true;
    release_folder(found);
    show_error(kUnsafeStagingFolder);
    return false;
}

// Keeps a held folder only when it is the name itself and a plain folder. False after a message;
// the folder is then released.
static bool keep_if_plain(HeldFolder* folder, const HeldFolder& temp, const char16_t* name) {
    if (!is_the_name_itself(folder, temp, name)) return false;
    if (is_plain_folder(folder->facts.attributes)) return true;
    release_folder(folder);
    show_error(kUnsafeStagingFolder);
    return false;
}

// Whether the folder made reads back, on its handle, as the launcher's own: a volume that drops
// descriptors (or a filter that changes them) would leave the user a folder to write into. Not
// under Wine, which keeps no descriptor and where the user has no less than the launcher anyway.
static bool kept_its_descriptor(const HeldFolder& made, const char16_t* userSid) {
    if (platform::runs_under_wine()) return true;
    platform::FolderSecurity security;
    return platform::read_folder_security(made.handle, &security) && is_launchers_own_folder(security, userSid);
}

// What making the folder at the name came to.
enum MadeFolder { kFolderMade, kNameTaken, kFolderFailed };

// A new folder carries its descriptor from its first moment and is held from then on, so
// nobody else ever had access to it. It is used only once its descriptor is read back.
// kNameTaken, without a message, when something is at the name already; kFolderFailed after one.
static MadeFolder make_own_folder(const HeldFolder& temp, const char16_t* name, const char16_t* sddl,
                                  const char16_t* userSid, HeldFolder* staging) {
    staging->anchor = &temp;
    if (!compose_name_path(staging->path, temp, name)) {
        show_error(kCouldNotSecureStagingFolder);
        return kFolderFailed;
    }
    staging->handle = platform::create_folder_in(temp.handle, name, sddl);
    if (staging->handle == platform::kInvalidHandle) {
        if (platform::GetLastError() == platform::ERROR_ALREADY_EXISTS) return kNameTaken;
        show_error(kCouldNotSecureStagingFolder);
        return kFolderFailed;
    }
    if (!keep_if_plain(staging, temp, name)) return kFolderFailed;
    if (kept_its_descriptor(*staging, userSid)) return kFolderMade;
    release_folder(staging);
    show_error(kCouldNotSecureStagingFolder);
    return kFolderFailed;
}

// Makes the folder where the name was just set aside or found missing: what is there by then was
// made again by someone else, and is not the launcher's.
static bool create_own_folder(const HeldFolder& temp, const char16_t* name, const char16_t* sddl,
                              const char16_t* userSid, HeldFolder* staging) {
    MadeFolder made = make_own_folder(temp, name, sddl, userSid, staging);
    if (made == kNameTaken) show_error(kUnsafeStagingFolder);
    return made == kFolderMade;
}

// Moves what is held aside whole, in one rename by its handle, so that nothing in it is lost if
// the run stops later and nothing of it is left half removed; its set-aside name into asideName
// (kPathBufferUnits units). A name that can't take it is skipped for the next. False when no name
// takes it: the rename itself is refused (on Windows: a handle open on something inside), or the
// temporary folder's path no longer leads to it.
static bool set_aside(HeldFolder* found, const HeldFolder& temp, const char16_t* name, char16_t* asideName) {
    uint32_t processId = platform::GetCurrentProcessId(), ticks = platform::GetTickCount();
    for (uint32_t attempt = 0; attempt <= kNumberedSetAsideNames; ++attempt) {
        if (!compose_set_aside_name(asideName, kPathBufferUnits, name, attempt, processId, ticks)) return false;
        if (!is_still_at_its_path(temp)) return false;
        // Checked where it went: Wine renames by the path, which may have led elsewhere by then.
        if (platform::rename_in(found->handle, temp.handle, asideName))
            return is_open_at(found->handle, temp, asideName) && compose_name_path(found->path, temp, asideName);
    }
    return false;
}

// What is at the name and isn't provably the launcher's own folder may hold anything planted (an
// external manifest, a private assembly, a library the tool would load), or be a file, a link or
// a junction that would stop every run: it is set aside, a folder of the launcher's own takes its
// place, and what was set aside is removed as far as it goes, this run or a later one. A folder
// held for listing is emptied through its handle; anything else is removed by its set-aside name,
// a link as a link.
static bool replace_found(HeldFolder* found, bool listable, const HeldFolder& temp, const char16_t* name,
                          const char16_t* sddl, const char16_t* userSid, HeldFolder* staging) {
    char16_t asideName[kPathBufferUnits];
    if (!set_aside(found, temp, name, asideName)) {
        release_folder(found);
        show_error(kCouldNotRemoveOldFiles);
        return false;
    }
    bool made = create_own_folder(temp, name, sddl, userSid, staging);
    if (listable) {
        remove_held_folder(*found);
        release_folder(found);
    } else {
        release_folder(found);
        remove_name_in(temp, asideName);
    }
    return made;
}

static bool take_existing_folder(HeldFolder* found, const HeldFolder& temp, const char16_t* name, const char16_t* sddl,
                                 const char16_t* userSid, HeldFolder* staging) {
    if (!is_the_name_itself(found, temp, name)) return false;
    bool plain = is_plain_folder(found->facts.attributes);
    platform::FolderSecurity security;
    if (plain && platform::read_folder_security(found->handle, &security) &&
        is_launchers_own_folder(security, userSid)) {
        *staging = *found;
        return true;
    }
    // A junction or a link to a folder, opened as itself, goes as a name.
    return replace_found(found, plain, temp, name, sddl, userSid, staging);
}

bool prepare_staging_folder(const HeldFolder& temp, const char16_t* name, HeldFolder* staging) {
    staging->handle = platform::kInvalidHandle;
    char16_t userSid[platform::kSidUnits];
    char16_t sddl[kSddlUnits];
    HeldFolder found;
    found.anchor = &temp;
    if (!platform::read_user_sid(userSid, platform::kSidUnits) ||
        !build_staging_folder_sddl(sddl, kSddlUnits, userSid) || !compose_name_path(found.path, temp, name)) {
        show_error(kCouldNotSecureStagingFolder);
        return false;
    }
    // Made first: on a first run the name is absent, and where looking up an absent name reads the
    // whole temporary folder (Wine's lookup that ignores case) one lookup is spared.
    MadeFolder made = make_own_folder(temp, name, sddl, userSid, staging);
    if (made != kNameTaken) return made == kFolderMade;
    found.handle = platform::open_folder_in(temp.handle, name);
    if (found.handle != platform::kInvalidHandle)
        return take_existing_folder(&found, temp, name, sddl, userSid, staging);
    if (platform::GetLastError() == platform::ERROR_FILE_NOT_FOUND)
        return create_own_folder(temp, name, sddl, userSid, staging);
    // A file or a link to one, or a folder whose list shuts Administrators out: opened as the name
    // alone, for the rename that the temporary folder's FILE_DELETE_CHILD grants. What can't be
    // opened even so (held open without delete sharing, delete-pending, an open that would wait
    // on an oplock) is left for a later run.
    found.handle = platform::open_name_to_set_aside_in(temp.handle, name);
    if (found.handle == platform::kInvalidHandle) {
        show_error(kCouldNotSecureStagingFolder);
        return false;
    }
    if (!is_the_name_itself(&found, temp, name)) return false;
    return replace_found(&found, false, temp, name, sddl, userSid, staging);
}

// Only the set-aside names are listed ("<name>.old-*"), however much else the temporary folder
// holds, many a query; each is still checked whole, by its long name.
void remove_set_aside_folders(const HeldFolder& temp, const char16_t* name) {
    char16_t mask[platform::kMaxMaskUnits + 1];
    mask[0] = 0;
    platform::FolderScan scan;
    if (!text_append(mask, platform::kMaxMaskUnits + 1, name) ||
        !text_append(mask, platform::kMaxMaskUnits + 1, u".old-*") ||
        !platform::open_folder_scan(temp.handle, mask, &scan))
        return;
    platform::FolderEntry found;
    while (platform::read_scan_entry(&scan, &found))
        if (is_set_aside_name(found.name, name)) remove_name_in(temp, found.name);
    platform::close_folder_scan(&scan);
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

// Each extension is listed by a mask of its own, so only the names that may go are looked at.
bool clear_old_files(const HeldFolder& staging) {
    bool executablesGone = remove_names_in(staging, u"*.exe", is_executable_or_library);
    if (remove_names_in(staging, u"*.dll", is_executable_or_library) && executablesGone) return true;
    show_error(kCouldNotRemoveOldFiles);
    return false;
}
