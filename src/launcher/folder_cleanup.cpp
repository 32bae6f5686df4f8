#include "folder_cleanup.h"

#include "../platform/platform.h"
#include "text.h"

// Every level of a removal holds a path buffer and an open folder; this bounds both.
static const uint32_t kMaxFolderDepth = 16;

static bool is_link(uint32_t attributes) { return (attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
static bool is_folder(uint32_t attributes) { return (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0; }

bool is_plain_folder(uint32_t attributes) {
    return attributes != platform::INVALID_FILE_ATTRIBUTES && is_folder(attributes) && !is_link(attributes);
}

static bool is_dot_or_dot_dot(const char16_t* name) {
    return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

static bool remove_at_depth(const char16_t* path, uint32_t attributes, uint32_t depth);

static bool remove_matches_at_depth(const char16_t* folder, const char16_t* namePattern, uint32_t depth) {
    char16_t pattern[kPathBufferUnits];
    if (!compose_path(pattern, u"%s\\%s", folder, namePattern)) return false;
    platform::FindData found;
    platform::Handle search = platform::FindFirstFileW(pattern, &found);
    if (search == platform::kInvalidHandle) return true;  // nothing matches
    bool removed = true;
    do {
        if (is_dot_or_dot_dot(found.cFileName)) continue;
        char16_t child[kPathBufferUnits];
        removed = compose_path(child, u"%s\\%s", folder, found.cFileName) &&
                  remove_at_depth(child, found.dwFileAttributes, depth);
    } while (removed && platform::FindNextFileW(search, &found));
    platform::FindClose(search);
    return removed;
}

// A folder is emptied while it is held open: held, it can't be renamed or swapped for a link,
// so its path leads into it and nowhere else until it is empty.
static bool remove_folder(const char16_t* path, uint32_t depth) {
    if (depth >= kMaxFolderDepth) return false;
    platform::Handle folder = platform::OpenDirectoryNoFollow(path);
    if (folder == platform::kInvalidHandle) return false;
    // Some file systems open a link's target even when asked not to follow it, but still mark the
    // link at its path: either mark makes it a link, and so does a folder that can't be told.
    uint32_t byHandle = platform::GetFileAttributesByHandle(folder);
    uint32_t byPath = platform::GetFileAttributesW(path);
    bool link = byHandle == platform::INVALID_FILE_ATTRIBUTES || byPath == platform::INVALID_FILE_ATTRIBUTES ||
                is_link(byHandle) || is_link(byPath);
    bool emptied = !link && remove_matches_at_depth(path, u"*", depth + 1);
    platform::CloseHandle(folder);
    if (link) return platform::RemoveDirectoryW(path);  // the link goes, or an empty folder
    return emptied && platform::RemoveDirectoryW(path);
}

static bool remove_at_depth(const char16_t* path, uint32_t attributes, uint32_t depth) {
    // A link to a folder is removed like an empty folder, a link to a file like a file: either
    // way the link itself, never what it points at.
    if (is_link(attributes)) {
        return is_folder(attributes) ? platform::RemoveDirectoryW(path) : platform::DeleteFileW(path);
    }
    if (is_folder(attributes)) return remove_folder(path, depth);
    if ((attributes & platform::FILE_ATTRIBUTE_READONLY) != 0) {
        platform::SetFileAttributesW(path, platform::FILE_ATTRIBUTE_NORMAL);
    }
    return platform::DeleteFileW(path);
}

bool remove_without_following(const char16_t* path, uint32_t attributes) {
    return remove_at_depth(path, attributes, 0);
}

bool remove_matches(const char16_t* folder, const char16_t* namePattern) {
    return remove_matches_at_depth(folder, namePattern, 0);
}
