#include "folder_cleanup.h"

#include "temp_folder.h"
#include "text.h"

// Every level of a removal holds a path buffer and an open folder; this bounds both.
static const uint32_t kMaxFolderDepth = 16;

static bool is_link(uint32_t attributes) { return (attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
static bool is_folder(uint32_t attributes) { return (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0; }
static bool is_read_only(uint32_t attributes) { return (attributes & platform::FILE_ATTRIBUTE_READONLY) != 0; }

bool is_plain_folder(uint32_t attributes) {
    return attributes != platform::INVALID_FILE_ATTRIBUTES && is_folder(attributes) && !is_link(attributes);
}

// A final path of a composed path and its longest prefix ("\\?\UNC"), NUL included; one longer is
// not the same path.
static const uint32_t kFinalPathUnits = kPathBufferUnits + 8;

bool is_open_at(platform::Handle handle, const char16_t* path) {
    char16_t finalPath[kFinalPathUnits];
    if (platform::read_final_path(handle, finalPath, kFinalPathUnits) == 0) return false;
    strip_final_path_prefix(finalPath);
    return text_equal_ignoring_ascii_case(finalPath, path);
}

static bool is_dot_or_dot_dot(const char16_t* name) {
    return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

// A deletion that reports success is not trusted: a file held open with delete sharing stays
// under its name until its last handle closes (and its holder may cancel the deletion), and
// Wine drops the failure of the deletion it does at close.
static bool is_gone(const char16_t* path) {
    if (platform::GetFileAttributesW(path) != platform::INVALID_FILE_ATTRIBUTES) return false;
    uint32_t error = platform::GetLastError();
    return error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND;
}

static bool remove_at_depth(const char16_t* path, uint32_t attributes, uint32_t depth);

static bool remove_picked_at_depth(const char16_t* folder, bool (*selects)(const char16_t*), uint32_t depth) {
    char16_t pattern[kPathBufferUnits];
    if (!compose_path(pattern, u"%s\\%s", folder, u"*")) return false;
    platform::FindData found;
    platform::Handle search = platform::FindFirstFileW(pattern, &found);
    // A listing that fails, at its start or on the way, may have left out a name that was picked.
    if (search == platform::kInvalidHandle) return platform::GetLastError() == platform::ERROR_FILE_NOT_FOUND;
    bool allGone = true;
    do {
        if (is_dot_or_dot_dot(found.cFileName) || (selects != nullptr && !selects(found.cFileName))) continue;
        char16_t child[kPathBufferUnits];
        bool gone = compose_path(child, u"%s\\%s", folder, found.cFileName) &&
                    remove_at_depth(child, found.dwFileAttributes, depth);
        allGone = gone && allGone;
    } while (platform::FindNextFileW(search, &found));
    bool listedWhole = platform::GetLastError() == platform::ERROR_NO_MORE_FILES;
    platform::FindClose(search);
    return allGone && listedWhole;
}

// The read-only attribute belongs to the file, not to the name: clearing it where the file has
// another name (a hard link to a file elsewhere) would change that file. So the name goes with
// the attribute left alone where the system can do that, the attribute is cleared only on a file
// with no other name, and otherwise the name stays.
static bool delete_open_file(platform::Handle file, const platform::FileFacts& facts) {
    if (!is_read_only(facts.attributes)) return platform::delete_open_name(file, false);
    if (platform::delete_open_name(file, true)) return true;
    return facts.linkCount == 1 &&
           platform::set_open_file_attributes(file, facts.attributes & ~platform::FILE_ATTRIBUTE_READONLY) &&
           platform::delete_open_name(file, false);
}

// The name is opened itself, never what a link at it leads to, and is deleted only when the open
// handle is at the name: a file system that can't tell a link from its target (Wine's Unix links)
// opens the target, whose final path is another. A link the system marks is open as the link, so
// deleting it deletes the link. A folder goes only once empty.
static bool delete_name(const char16_t* path) {
    platform::Handle name = platform::open_name_no_follow(path);
    if (name == platform::kInvalidHandle) return is_gone(path);
    platform::FileFacts facts = {};
    bool deleted = platform::read_file_facts(name, &facts) && is_open_at(name, path) && delete_open_file(name, facts);
    platform::CloseHandle(name);
    return deleted && is_gone(path);
}

// A folder is emptied while it is held open: held, it can't be renamed or swapped for a link, so
// its path leads into it and nowhere else until it is empty. (Held without delete access, so that
// its listing can be opened beside the hold.)
static bool empty_folder(const char16_t* path, uint32_t depth) {
    platform::Handle folder = platform::open_folder_no_follow(path);
    if (folder == platform::kInvalidHandle) return false;
    platform::FileFacts facts = {};
    bool emptied = platform::read_file_facts(folder, &facts) && is_plain_folder(facts.attributes) &&
                   is_open_at(folder, path) && remove_picked_at_depth(path, nullptr, depth + 1);
    platform::CloseHandle(folder);
    return emptied;
}

// attributes as a listing or GetFileAttributesW gave them: only a hint, since what is at the name
// may have changed; every step checks the name again.
static bool remove_at_depth(const char16_t* path, uint32_t attributes, uint32_t depth) {
    if (depth >= kMaxFolderDepth) return false;
    if (is_plain_folder(attributes) && !empty_folder(path, depth)) return false;
    return delete_name(path);
}

bool remove_name(const char16_t* path) {
    uint32_t attributes = platform::GetFileAttributesW(path);
    if (attributes == platform::INVALID_FILE_ATTRIBUTES) return is_gone(path);
    return remove_at_depth(path, attributes, 0);
}

bool remove_names_in(const char16_t* folder, bool (*selects)(const char16_t* name)) {
    return remove_picked_at_depth(folder, selects, 0);
}
