#include "held/folder_cleanup.h"

#include "text/text.h"

// Every level of a removal holds a path buffer and an open folder; this bounds both.
static const uint32_t kMaxFolderDepth = 16;

static bool is_link(uint32_t attributes) { return (attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
static bool is_folder(uint32_t attributes) { return (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0; }
static bool is_read_only(uint32_t attributes) { return (attributes & platform::FILE_ATTRIBUTE_READONLY) != 0; }

bool is_plain_folder(uint32_t attributes) {
    return attributes != platform::INVALID_FILE_ATTRIBUTES && is_folder(attributes) && !is_link(attributes);
}

static bool is_dot_or_dot_dot(const char16_t* name) {
    return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

// A deletion that reports success is not trusted: a file held open with delete sharing stays
// under its name until its last handle closes (and its holder may cancel the deletion), and
// Wine drops the failure of the deletion it does at close. The name is looked up again.
static bool is_gone_from(const HeldFolder& folder, const char16_t* name) {
    platform::Handle again = platform::open_name_in(folder.handle, name);
    if (again != platform::kInvalidHandle) {
        platform::CloseHandle(again);
        return false;
    }
    uint32_t error = platform::GetLastError();
    return error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND;
}

static bool remove_at_depth(const HeldFolder& folder, const char16_t* name, uint32_t attributes, uint32_t depth);

// Lists the folder by the mask (nullptr: every name) through a scan of its own, many names a
// query, and removes each listed name that selects (given the long name: a mask also matches 8.3
// short names) picks.
static bool remove_picked_at_depth(const HeldFolder& folder, const char16_t* mask, bool (*selects)(const char16_t*),
                                   uint32_t depth) {
    platform::FolderScan scan;
    if (!platform::open_folder_scan(folder.handle, mask, &scan)) return false;
    platform::FolderEntry found;
    bool allGone = true;
    while (platform::read_scan_entry(&scan, &found)) {
        if (is_dot_or_dot_dot(found.name) || (selects != nullptr && !selects(found.name))) continue;
        allGone = remove_at_depth(folder, found.name, found.attributes, depth) && allGone;
    }
    // A listing that fails on the way may have left out a name that was picked.
    bool listedToTheEnd = platform::GetLastError() == platform::ERROR_NO_MORE_FILES;
    platform::close_folder_scan(&scan);
    return listedToTheEnd && allGone;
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

// Empties the open folder (held, so its handle leads into it and nowhere else), then deletes it.
static bool remove_open_folder(const HeldFolder& opened, uint32_t depth) {
    return remove_picked_at_depth(opened, nullptr, nullptr, depth + 1) && is_still_at_its_path(anchor_of(opened)) &&
           platform::delete_open_name(opened.handle, false);
}

// The name is opened itself, never what a link at it leads to, and is deleted only when the open
// handle is at the name: a file system that can't tell a link from its target (Wine's Unix links)
// opens the target, whose final path is another. A link the system marks is open as the link, so
// deleting it deletes the link. attributes, as the listing gave them, are a hint only: what is at
// the name is checked on the handle.
static bool remove_at_depth(const HeldFolder& folder, const char16_t* name, uint32_t attributes, uint32_t depth) {
    if (depth >= kMaxFolderDepth) return false;
    HeldFolder opened;
    opened.anchor = &anchor_of(folder);
    if (!compose_name_path(opened.path, folder, name)) return false;
    bool listedAsFolder = is_plain_folder(attributes);
    opened.handle =
        listedAsFolder ? platform::open_folder_in(folder.handle, name) : platform::open_name_in(folder.handle, name);
    if (opened.handle == platform::kInvalidHandle) return is_gone_from(folder, name);
    bool deleted = platform::read_facts_on_volume(opened.handle, folder.facts.volume, &opened.facts) &&
                   is_open_at(opened.handle, folder, name);
    if (deleted && is_plain_folder(opened.facts.attributes)) {
        // Only a folder opened as one can be listed.
        deleted = listedAsFolder && remove_open_folder(opened, depth);
    } else if (deleted) {
        deleted = is_still_at_its_path(anchor_of(folder)) && delete_open_file(opened.handle, opened.facts);
    }
    platform::CloseHandle(opened.handle);
    return deleted && is_gone_from(folder, name);
}

// What is at the name, opened itself, tells how to remove it.
static bool remove_found_name(const HeldFolder& folder, const char16_t* name, bool keepFolder) {
    platform::Handle probe = platform::open_name_in(folder.handle, name);
    if (probe == platform::kInvalidHandle) return is_gone_from(folder, name);
    platform::FileFacts facts = {};
    bool known = platform::read_facts_on_volume(probe, folder.facts.volume, &facts);
    platform::CloseHandle(probe);
    if (!known || (keepFolder && is_plain_folder(facts.attributes))) return false;
    return remove_at_depth(folder, name, facts.attributes, 0);
}

bool remove_name_in(const HeldFolder& folder, const char16_t* name) { return remove_found_name(folder, name, false); }

bool remove_file_or_link_in(const HeldFolder& folder, const char16_t* name) {
    return remove_found_name(folder, name, true);
}

bool remove_held_folder(const HeldFolder& folder) { return remove_open_folder(folder, 0); }

bool remove_names_in(const HeldFolder& folder, const char16_t* mask, bool (*selects)(const char16_t* name)) {
    return remove_picked_at_depth(folder, mask, selects, 0);
}
