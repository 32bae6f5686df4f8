#include "staging.h"

#include "../platform/platform.h"
#include "extract.h"
#include "messages.h"
#include "text.h"

const char16_t kStagingFolderName[] = u"QuorvelRansomDecryptor";

static const uint32_t kPatternTailUnits = 6;  // "\*.exe" and "\*.dll"
static const uint32_t kSddlUnits = 512;

const char16_t* resource_name_for(uint16_t nativeArchitecture) {
    return nativeArchitecture == platform::PROCESSOR_ARCHITECTURE_AMD64 ? u"packx64" : u"packx86";
}

int delete_by_pattern(char16_t* buffer) {
    uint32_t length = text_length(buffer);
    buffer[length + 1] = 0;
    buffer[length + 2] = 0;
    platform::ShFileOpStruct operation = {};
    operation.wFunc = platform::FO_DELETE;
    operation.pFrom = buffer;
    operation.fFlags = platform::FOF_NO_UI;
    return platform::SHFileOperationW(&operation);
}

bool build_staging_folder_sddl(char16_t* out, uint32_t capacity, const char16_t* userSid) {
    out[0] = 0;
    return text_append(out, capacity, u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;") &&
           text_append(out, capacity, userSid) && text_append(out, capacity, u")");
}

// The staging folder path from the temporary directory path; false when the temporary
// directory path is unusable or the staging folder path or its deletion patterns would be cut.
static bool build_staging_folder_path(char16_t* stagingFolder, char16_t* tempPath) {
    tempPath[0] = 0;
    uint32_t reported = platform::GetTempPathW(kTextBufferUnits - 1, tempPath);
    uint32_t length = text_length(tempPath);
    if (reported == 0 || reported != length || tempPath[length - 1] != u'\\') return false;
    if (!compose_path(stagingFolder, u"%s%s", tempPath, kStagingFolderName)) return false;
    return text_length(stagingFolder) + kPatternTailUnits <= kComposedMaxUnits;
}

static bool is_plain_folder(uint32_t attributes) {
    return attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Makes sure the staging folder is a plain folder that only administrators can change, and keeps
// it open so that it can't be swapped while the launcher works in it. kInvalidHandle after the
// failure's message has been shown.
static platform::Handle secure_staging_folder(const char16_t* stagingFolder) {
    platform::CreateDirectoryW(stagingFolder, nullptr);
    platform::Handle folder = platform::OpenDirectoryNoFollow(stagingFolder);
    if (folder == platform::kInvalidHandle) {
        show_error(kCouldNotSecureStagingFolder, platform::MB_ICONWARNING);
        return platform::kInvalidHandle;
    }
    // Both the open folder and the path must be a plain folder: some file systems open a link's
    // target even when asked not to follow it, but still mark the link at its path.
    if (!is_plain_folder(platform::GetFileAttributesByHandle(folder)) ||
        !is_plain_folder(platform::GetFileAttributesW(stagingFolder))) {
        platform::CloseHandle(folder);
        show_error(kUnsafeStagingFolder, platform::MB_ICONWARNING);
        return platform::kInvalidHandle;
    }
    char16_t userSid[kSddlUnits];
    char16_t sddl[kSddlUnits];
    if (!platform::GetTokenUserSidString(userSid, kSddlUnits) ||
        !build_staging_folder_sddl(sddl, kSddlUnits, userSid) || !platform::SetSecurityFromSddl(folder, sddl)) {
        platform::CloseHandle(folder);
        show_error(kCouldNotSecureStagingFolder, platform::MB_ICONWARNING);
        return platform::kInvalidHandle;
    }
    return folder;
}

int run_launcher() {
    // Before anything loads a library by name: never from the launcher's own folder.
    platform::SetDefaultDllDirectories(platform::LOAD_LIBRARY_SEARCH_SYSTEM32);

    platform::SystemInfo systemInfo = {};
    platform::GetNativeSystemInfo(&systemInfo);

    char16_t tempPath[kTextBufferUnits];
    char16_t stagingFolder[kTextBufferUnits];
    if (!build_staging_folder_path(stagingFolder, tempPath)) {
        show_error(kNoUsableTempFolder, platform::MB_ICONWARNING);
        return 0;
    }
    platform::Handle folder = secure_staging_folder(stagingFolder);
    if (folder == platform::kInvalidHandle) return 0;

    // The temporary directory path is not needed any more: its buffer holds each pattern in turn.
    platform::wsprintfW(tempPath, u"%s\\%s", stagingFolder, u"*.exe");
    delete_by_pattern(tempPath);
    platform::wsprintfW(tempPath, u"%s\\%s", stagingFolder, u"*.dll");
    delete_by_pattern(tempPath);

    extract_and_launch(resource_name_for(systemInfo.wProcessorArchitecture), stagingFolder);
    platform::CloseHandle(folder);
    return 0;
}
