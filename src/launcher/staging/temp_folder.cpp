#include "staging/temp_folder.h"

#include "build_settings.h"
#include "messages/messages.h"
#include "platform/platform.h"
#include "staging/staging_folder.h"
#include "text/text.h"

// The temporary directory path as GetTempPathW gives it, ending in a backslash.
static bool read_temp_path(char16_t* tempPath) {
    tempPath[0] = 0;
    uint32_t reported = platform::GetTempPathW(kTextBufferUnits - 1, tempPath);
    uint32_t length = text_length(tempPath);
    return reported != 0 && reported == length && tempPath[length - 1] == u'\\';
}

bool hold_temp_folder(HeldFolder* temp) {
    char16_t tempPath[kTextBufferUnits];
    return read_temp_path(tempPath) && hold_folder_at(tempPath, temp);
}

bool build_staging_folder_path(char16_t* out, const HeldFolder& temp) {
    return compose_name_path(out, temp, kStagingFolderName) &&
           text_length(out) + kSetAsideTailUnits <= kComposedMaxUnits;
}

// A disk of this machine's, by its device and by its final path ("\\server\..." is a UNC path).
static bool is_local(const HeldFolder& temp, const platform::VolumeFacts& volume) {
    bool disk = volume.deviceType == platform::FILE_DEVICE_DISK ||
                volume.deviceType == platform::FILE_DEVICE_DISK_FILE_SYSTEM ||
                volume.deviceType == platform::FILE_DEVICE_VIRTUAL_DISK;
    return disk && (volume.deviceCharacteristics & platform::FILE_REMOTE_DEVICE) == 0 &&
           !text_starts_with(temp.path, u"\\\\");
}

// Every folder of the path from the drive's root down to the held folder lies on its volume.
static bool is_one_volume_from_the_root(const HeldFolder& temp) {
    char16_t prefix[kPathBufferUnits];
    uint32_t length = text_length(temp.path);
    for (uint32_t end = 0; end < length; ++end) {
        if (temp.path[end] != u'\\') continue;
        for (uint32_t i = 0; i <= end; ++i) prefix[i] = temp.path[i];
        prefix[end + 1] = 0;  // "C:\" for the root; a folder with its backslash after
        if (end > 2) prefix[end] = 0;
        platform::FileFacts facts = {};
        if (!platform::read_path_facts(prefix, &facts) || facts.volume != temp.facts.volume) return false;
    }
    return true;
}

static bool is_users_own(const HeldFolder& temp) {
    char16_t userSid[platform::kSidUnits];
    platform::FolderSecurity security;
    if (!platform::read_user_sid(userSid, platform::kSidUnits) ||
        !platform::read_folder_security(temp.handle, &security))
        return false;
    // A folder that Administrators own is another administrator's as much as this one's: its
    // staging folder is never the user's to have set aside. Only SYSTEM, whose temporary folder
    // is the system's (owned by SYSTEM or Administrators), works in one.
    bool runsAsSystem = text_equal_ignoring_ascii_case(userSid, kSystemSid);
    return text_equal_ignoring_ascii_case(security.ownerSid, userSid) ||
           (runsAsSystem && text_equal_ignoring_ascii_case(security.ownerSid, kAdministratorsSid));
}

bool check_temp_folder(const HeldFolder& temp) {
    platform::VolumeFacts volume = {};
    bool safe = platform::read_volume_facts(temp.handle, &volume) && is_local(temp, volume);
    if (safe && !platform::runs_under_wine())
        safe = (volume.fileSystemFlags & platform::FILE_PERSISTENT_ACLS) != 0 && is_one_volume_from_the_root(temp);
    if (!safe) {
        show_error(kUnsafeTempVolume);
        return false;
    }
    if (!is_users_own(temp)) {
        show_error(kTempFolderNotUsers);
        return false;
    }
    return true;
}
