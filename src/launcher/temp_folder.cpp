#include "temp_folder.h"

#include "../platform/platform.h"
#include "build_settings.h"
#include "text.h"

static bool starts_with(const char16_t* text, const char16_t* head) {
    for (; *head != 0; ++head, ++text) {
        if (*text != *head) return false;
    }
    return true;
}

void strip_final_path_prefix(char16_t* path) {
    uint32_t drop = 0;
    if (starts_with(path, u"\\\\?\\UNC\\")) {
        drop = 6;  // keeps "\\" before the server, in the place of "C\"
        path[6] = u'\\';
    } else if (starts_with(path, u"\\\\?\\")) {
        drop = 4;
    }
    uint32_t i = 0;
    for (; path[i + drop] != 0; ++i) path[i] = path[i + drop];
    path[i] = 0;
}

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
