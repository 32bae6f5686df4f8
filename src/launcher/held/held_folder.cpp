#include "held/held_folder.h"

#include "held/final_path.h"

static bool is_folder(uint32_t attributes) { return (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0; }

// The handle's final path without its "\\?\" prefix, into out (kFinalPathUnits units).
static bool read_plain_final_path(platform::Handle handle, char16_t* out) {
    if (platform::read_final_path(handle, out, kFinalPathUnits) == 0) return false;
    strip_final_path_prefix(out);
    return out[0] != 0;
}

static bool ends_in_backslash(const char16_t* path) {
    uint32_t length = text_length(path);
    return length > 0 && path[length - 1] == u'\\';
}

// The handle's final path as a held folder's path: it fits, and "C:\" keeps its backslash while
// every other path drops it, so that a name is joined by one.
static bool read_folder_path(platform::Handle handle, char16_t* out) {
    char16_t finalPath[kFinalPathUnits];
    if (!read_plain_final_path(handle, finalPath) || text_length(finalPath) >= kPathBufferUnits) return false;
    uint32_t length = text_length(finalPath);
    if (length > 3 && finalPath[length - 1] == u'\\') finalPath[length - 1] = 0;
    out[0] = 0;
    return text_append(out, kPathBufferUnits, finalPath);
}

bool hold_folder_at(const char16_t* path, HeldFolder* folder) {
    folder->anchor = nullptr;
    folder->handle = platform::open_folder_following_links(path);
    if (folder->handle == platform::kInvalidHandle) return false;
    if (platform::read_file_facts(folder->handle, &folder->facts) && is_folder(folder->facts.attributes) &&
        read_folder_path(folder->handle, folder->path))
        return true;
    platform::CloseHandle(folder->handle);
    folder->handle = platform::kInvalidHandle;
    return false;
}

bool compose_name_path(char16_t* out, const HeldFolder& folder, const char16_t* name) {
    return compose_path(out, ends_in_backslash(folder.path) ? u"%s%s" : u"%s\\%s", folder.path, name);
}

bool compose_current_name_path(char16_t* out, const HeldFolder& folder, const char16_t* name) {
    HeldFolder now = folder;
    return read_folder_path(folder.handle, now.path) && compose_name_path(out, now, name);
}

bool is_open_at(platform::Handle item, const HeldFolder& folder, const char16_t* name) {
    char16_t expected[kPathBufferUnits];
    char16_t finalPath[kFinalPathUnits];
    return compose_name_path(expected, folder, name) && read_plain_final_path(item, finalPath) &&
           text_equal_ignoring_ascii_case(finalPath, expected);
}

bool is_same_file(const platform::FileFacts& a, const platform::FileFacts& b) {
    return a.volume == b.volume && a.index == b.index;
}

// The volume's serial was read once, when the folder was held: that the path leads to the very
// place it led then (its final path, links followed, the same) tells the volume, and the index the
// folder.
bool is_still_at_its_path(const HeldFolder& folder) {
    platform::Handle again = platform::open_folder_following_links(folder.path);
    if (again == platform::kInvalidHandle) return false;
    char16_t path[kPathBufferUnits];
    platform::FileFacts facts = {};
    bool same = read_folder_path(again, path) && text_equal_ignoring_ascii_case(path, folder.path) &&
                platform::read_facts_on_volume(again, folder.facts.volume, &facts) && is_same_file(facts, folder.facts);
    platform::CloseHandle(again);
    return same;
}

const HeldFolder& anchor_of(const HeldFolder& folder) { return folder.anchor != nullptr ? *folder.anchor : folder; }

void release_folder(HeldFolder* folder) {
    if (folder->handle != platform::kInvalidHandle) platform::CloseHandle(folder->handle);
    folder->handle = platform::kInvalidHandle;
}
