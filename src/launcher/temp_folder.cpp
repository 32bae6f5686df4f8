#include "temp_folder.h"

#include "../platform/platform.h"
#include "build_settings.h"
#include "text.h"

// The most a name composed from the staging folder's path adds: ".old-1", a set-aside folder.
static const uint32_t kPatternTailUnits = 6;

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

// The temporary directory where it really is. The environment that names it is the user's, who
// can put a link anywhere in that path; from here on only the resolved path is used, and the
// staging folder is later checked to be where this path says.
static bool resolve_temp_path(char16_t* resolved, const char16_t* tempPath) {
    platform::Handle folder = platform::open_folder_following_links(tempPath);
    if (folder == platform::kInvalidHandle) return false;
    uint32_t units = platform::read_final_path(folder, resolved, kTextBufferUnits - 1);
    platform::CloseHandle(folder);
    if (units == 0) return false;
    strip_final_path_prefix(resolved);
    uint32_t length = text_length(resolved);
    if (length == 0) return false;
    return resolved[length - 1] == u'\\' || text_append(resolved, kTextBufferUnits, u"\\");
}

bool build_staging_folder_path(char16_t* out) {
    char16_t tempPath[kTextBufferUnits];
    char16_t resolved[kTextBufferUnits];
    if (!read_temp_path(tempPath) || !resolve_temp_path(resolved, tempPath)) return false;
    if (!compose_path(out, u"%s%s", resolved, kStagingFolderName)) return false;
    return text_length(out) + kPatternTailUnits <= kComposedMaxUnits;
}
