#include "double/platform_double.h"

#include <algorithm>
#include <cstring>

#include "build_settings.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LAUNCHER_WITH_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LAUNCHER_WITH_ASAN 1
#endif
#ifdef LAUNCHER_WITH_ASAN
#include <sanitizer/asan_interface.h>
#define LAUNCHER_POISON(block, bytes) ASAN_POISON_MEMORY_REGION(block, bytes)
#define LAUNCHER_UNPOISON(block, bytes) ASAN_UNPOISON_MEMORY_REGION(block, bytes)
#else
#define LAUNCHER_POISON(block, bytes) ((void)(block), (void)(bytes))
#define LAUNCHER_UNPOISON(block, bytes) ((void)(block), (void)(bytes))
#endif

namespace platform {
// The cast through intptr_t sign-extends -1 to the pointer's width. Handle ids count up from
// 0x100, so this value doesn't meet them, nor does null.
Handle const kInvalidHandle = reinterpret_cast<Handle>(static_cast<intptr_t>(-1));
}

namespace {
void* g_keptBuffer = nullptr;  // the block allocate_buffer keeps from run to run
size_t g_keptBufferBytes = 0;
}  // namespace

namespace platform_double {

namespace {

State g_state;

struct OpenHandle {
    uint64_t entry = 0;           // the name it is open on; 0: a process or a thread
    std::u16string openedPath;    // the path it was opened at, which Wine acts by
    bool deleteAccess = false;    // may rename and delete; shares no deletion with anyone
    bool onlyReadShared = false;  // a file held to be started: nobody may write or delete it
    std::vector<platform::FolderEntry> listing;
    size_t next = 0;
    // A scan's handle (open_folder_scan): its mask, fixed at the first query, and the upper-case
    // form of the last name a query gave (where a Windows query goes on from).
    bool scan = false;
    bool queried = false;
    std::u16string mask;
    std::u16string lastListed;
    int process = -1;  // a process's or its first thread's handle: the index in State::created
};
std::map<uintptr_t, OpenHandle> g_handles;
uintptr_t g_nextHandle = 0x100;
uint64_t g_nextId = 1;

const std::u16string kAdministrators = u"S-1-5-32-544";

// Counts the call and tells whether it is the one that should fail.
bool call(const char* name) {
    if (g_state.config.beforeCall) g_state.config.beforeCall(g_state.calls.size() + 1);
    g_state.calls.push_back(name);
    if (g_state.config.failCall != 0 && g_state.calls.size() == g_state.config.failCall) {
        g_state.failedOnPurpose = true;
        g_state.lastError = ERROR_ACCESS_DENIED;  // the failure tells nothing else
        return true;
    }
    return false;
}

// Folds ASCII letters only; other characters compare as they are.
std::u16string upper(std::u16string text) {
    for (char16_t& unit : text)
        if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
    return text;
}

// NT's expression match: * any run of units, ? one unit; case already folded.
bool expression_matches(const std::u16string& name, size_t at, const std::u16string& mask, size_t from) {
    if (from == mask.size()) return at == name.size();
    if (mask[from] == u'*') {
        for (size_t skip = at; skip <= name.size(); ++skip)
            if (expression_matches(name, skip, mask, from + 1)) return true;
        return false;
    }
    return at < name.size() && (mask[from] == u'?' || mask[from] == name[at]) &&
           expression_matches(name, at + 1, mask, from + 1);
}

platform::Handle open_handle(OpenHandle handle) {
    uintptr_t id = g_nextHandle++;
    g_handles[id] = std::move(handle);
    // FindClose and CloseHandle take this down again, so a test can find a leaked handle by a
    // count above zero at the end.
    ++g_state.openHandles;
    return reinterpret_cast<platform::Handle>(id);
}

// at throws std::out_of_range for a handle that is closed or was never given out, so misuse ends
// in an exception instead of quietly reading another entry.
OpenHandle& handle_of(platform::Handle handle) { return g_handles.at(reinterpret_cast<uintptr_t>(handle)); }

std::u16string folder_of(const std::u16string& path) {
    size_t slash = path.rfind(u'\\');
    // "C:\a\b" gives "C:\a", and "C:" gives an empty string, which ends the chain of parents.
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// With no backslash, rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
std::u16string name_of(const std::u16string& path) { return path.substr(path.rfind(u'\\') + 1); }

// Whether path is folder or lies below it, case aside.
bool is_within_path(const std::u16string& path, const std::u16string& folder) {
    std::u16string p = upper(path), f = upper(folder);
    return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == u'\\');
}

// The stored path of a path, case aside, as Windows compares names; the path itself when none is.
std::u16string canonical(const std::u16string& path) {
    if (g_state.files.count(path) != 0) return path;
    std::u16string wanted = upper(path);
    for (const auto& entry : g_state.files)
        if (entry.first.size() == path.size() && upper(entry.first) == wanted) return entry.first;
    return path;
}

File* find(const std::u16string& path) {
    auto it = g_state.files.find(canonical(path));
    return it == g_state.files.end() ? nullptr : &it->second;
}

uint64_t id_of(File& file) {
    if (file.id == 0) file.id = g_nextId++;
    return file.id;
}

// Where the name a handle is open on is now; "" once it is gone.
std::u16string path_of(uint64_t id) {
    for (const auto& entry : g_state.files)
        if (entry.second.id == id && id != 0) return entry.first;
    return std::u16string();
}

File* file_of(const OpenHandle& handle) { return find(path_of(handle.entry)); }

// The path with every link in it followed, the last part too.
std::u16string resolve_all(std::u16string path) {
    // The limit ends a loop of links that point at each other; the path is then returned as far as
    // it got.
    for (int hops = 0; hops < 32; ++hops) {
        bool followed = false;
        // Tries each leading part in turn: "C:\a\b" is looked up as "C:", "C:\a" and "C:\a\b". The
        // last round has end at npos, which makes the prefix the whole path. After a link is
        // followed the search starts over, since the target may have links of its own.
        for (size_t end = 0; end != std::u16string::npos && !followed;) {
            end = path.find(u'\\', end + 1);
            std::u16string prefix = path.substr(0, end);
            File* file = find(prefix);
            if (file != nullptr && file->linkTarget) {
                // With a link at "C:\a" to "D:\x", "C:\a\b" becomes "D:\x\b". The rest of the path
                // keeps its leading backslash, so a target must not end in one.
                path = *file->linkTarget + (end == std::u16string::npos ? u"" : path.substr(end));
                followed = true;
            }
        }
        if (!followed) return path;
    }
    return path;
}

// A path the caller gave, through the drive letters as the caller's device names have them.
std::u16string through_drives(const std::u16string& path) {
    for (const auto& drive : g_state.config.drives)
        if (path.size() >= 2 && path.compare(0, 2, drive.first) == 0 && (path.size() == 2 || path[2] == u'\\'))
            return drive.second + path.substr(2);
    return path;
}

// The folder part followed, the last part as it is.
std::u16string resolve_parent(const std::u16string& path) {
    // For calls that act on the name itself: deleting a link has to remove the link and not what
    // it points to.
    return resolve_all(folder_of(path)) + u"\\" + name_of(path);
}

// Looks for direct children only: an entry counts when its parent is exactly this folder.
bool has_children(const std::u16string& folder) {
    for (const auto& entry : g_state.files)
        if (folder_of(entry.first) == folder) return true;
    return false;
}

bool is_within(const std::u16string& path, const std::u16string& folder) {
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == u'\\');
}

bool is_marked_link(const File& file) {
    return file.linkTarget && (file.attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

uint32_t reported_attributes(const File& file) {
    // A plain file is stored with attributes 0, while Windows reports such a file as
    // FILE_ATTRIBUTE_NORMAL, never as 0.
    return file.attributes == 0 ? platform::FILE_ATTRIBUTE_NORMAL : file.attributes;
}

std::u16string sid_of(const std::u16string& alias) {
    if (alias == u"BA") return kAdministrators;
    if (alias == u"SY") return u"S-1-5-18";
    // Anything else passes through, so a SID written out in full works as well as an alias.
    return alias;
}

// Reads the SDDL forms the launcher writes: "O:<sid>D:P(A;OICI;<rights>;;;<sid>)...".
platform::FolderSecurity parse_sddl(const std::u16string& sddl) {
    platform::FolderSecurity security = {};
    // The owner lies between "O:" and "D:". In "O:BAD:P(...)" the DACL starts at 4, so the two
    // characters from index 2, "BA", are the owner.
    size_t dacl = sddl.find(u"D:");
    std::u16string owner = sid_of(sddl.substr(2, dacl - 2));
    // The extra unit copies the terminator; the same holds for the other string copies here.
    std::memcpy(security.ownerSid, owner.c_str(), (owner.size() + 1) * sizeof(char16_t));
    // A "P" straight after "D:" marks the DACL as protected, meaning it takes no entries from the
    // parent folder.
    security.daclProtected = sddl.compare(dacl, 3, u"D:P") == 0;
    for (size_t open = sddl.find(u'(', dacl); open != std::u16string::npos; open = sddl.find(u'(', open + 1)) {
        std::u16string ace = sddl.substr(open + 1, sddl.find(u')', open) - open - 1);
        std::vector<std::u16string> fields;
        // Empty fields are kept so that positions stay fixed: "A;OICI;FA;;;BA" splits into six,
        // with the rights at index 2 and the SID at index 5. For the last field, semicolon is npos
        // and substr stops at the end of the text.
        for (size_t from = 0;;) {
            size_t semicolon = ace.find(u';', from);
            fields.push_back(ace.substr(from, semicolon - from));
            if (semicolon == std::u16string::npos) break;
            from = semicolon + 1;
        }
        platform::Ace& out = security.aces[security.aceCount++];
        out.type = fields[0] == u"A" ? platform::ACCESS_ALLOWED_ACE_TYPE : 1;
        out.flags = (fields[1].find(u"OI") != std::u16string::npos ? platform::OBJECT_INHERIT_ACE : 0) |
                    (fields[1].find(u"CI") != std::u16string::npos ? platform::CONTAINER_INHERIT_ACE : 0);
        // std::stoul has no char16_t form, so the rights are narrowed first; they are plain ASCII.
        std::string rights(fields[2].begin(), fields[2].end());
        // "FA" is full access to a file, 0x1F01FF. Other rights are read as hexadecimal, with or
        // without a leading 0x.
        out.mask = rights == "FA" ? 0x1F01FF : static_cast<uint32_t>(std::stoul(rights, nullptr, 16));
        std::u16string sid = sid_of(fields[5]);
        std::memcpy(out.sid, sid.c_str(), (sid.size() + 1) * sizeof(char16_t));
    }
    return security;
}

// What a folder made by the user carries: the user as owner, inherited full control.
platform::FolderSecurity users_security(const std::u16string& owner) {
    // Starts zeroed, so daclProtected stays false, unlike a folder whose SDDL has "D:P".
    platform::FolderSecurity security = {};
    std::memcpy(security.ownerSid, owner.c_str(), (owner.size() + 1) * sizeof(char16_t));
    security.aceCount = 1;
    security.aces[0].flags = 0x13;  // inherited, to files and folders
    security.aces[0].mask = 0x1F01FF;
    std::memcpy(security.aces[0].sid, owner.c_str(), (owner.size() + 1) * sizeof(char16_t));
    return security;
}

void record_change(ChangeKind kind, const std::u16string& path) {
    Change change = {kind, path, std::u16string()};
    std::u16string temp = path_of(g_state.heldTempId);
    if (!temp.empty() && change.path.size() > temp.size() && change.path.compare(0, temp.size(), temp) == 0 &&
        change.path[temp.size()] == u'\\')
        change.inHeldTemp = change.path.substr(temp.size() + 1);
    const File* folder = find(folder_of(change.path));
    change.inLaunchersFolder = folder != nullptr && folder->byLauncher;
    g_state.changes.push_back(std::move(change));
}

void remove_entry(const std::u16string& path) {
    g_state.files.erase(path);
    record_change(ChangeKind::Deleted, path);
}

bool is_link(const File& file) { return file.linkTarget.has_value(); }

// Whether an open of the name, asked not to follow a link, follows it all the same.
bool opens_as_target(const File& file) {
    return is_link(file) && (g_state.config.wine || file.opensAsTarget || !is_marked_link(file));
}

using Mount = std::pair<const std::u16string, Volume>;

// The longest mount a path lies within; nullptr where none is set (the system volume's drive).
const Mount* mount_of(const std::u16string& path) {
    const Mount* found = nullptr;
    for (const Mount& mount : g_state.config.volumes)
        if (is_within_path(path, mount.first) && (found == nullptr || mount.first.size() > found->first.size()))
            found = &mount;
    return found;
}

const Volume kSystemVolume;

// The volume a path lies on: that of its longest mount.
const Volume& volume_of(const std::u16string& path) {
    const Mount* mount = mount_of(path);
    return mount != nullptr ? mount->second : kSystemVolume;
}

// The path with its volume's device name: "\Device\HarddiskVolume<serial>" for a drive or a
// mount of a folder, "\Device\Mup" before a share's name.
std::u16string device_path_of(const std::u16string& path) {
    if (path.size() > 2 && path[0] == u'\\' && path[1] == u'\\') return u"\\Device\\Mup" + path.substr(1);
    const Mount* mount = mount_of(path);
    const Volume& volume = mount != nullptr ? mount->second : kSystemVolume;
    size_t mountedAt = mount != nullptr ? mount->first.size() : 2;  // else the drive, "C:"
    return u"\\Device\\HarddiskVolume" + u16(std::to_string(volume.serial)) + path.substr(mountedAt);
}

bool keeps_descriptors(const std::u16string& path) { return !g_state.config.wine && volume_of(path).keepsDescriptors; }

// Whether any handle of the run is open on the entry at path, or (below) on one inside it.
bool handle_open_within(const std::u16string& path, bool below, uint64_t except = 0) {
    for (const auto& handle : g_handles) {
        if (handle.second.entry == 0 || handle.second.entry == except) continue;
        std::u16string at = path_of(handle.second.entry);
        if (below ? (is_within(at, path) && at != path) : at == path) return true;
    }
    return false;
}

// Whether Windows refuses to rename the folder at path: a handle is open below it, or a file is
// held open below it, on its own volume. (A mount point's folder is not pinned by what is open on
// the volume mounted there.)
bool pinned_by_what_is_open_below(const std::u16string& path) {
    uint32_t serial = volume_of(path).serial;
    for (const auto& handle : g_handles) {
        if (handle.second.entry == 0) continue;
        std::u16string at = path_of(handle.second.entry);
        if (is_within(at, path) && at != path && volume_of(at).serial == serial) return true;
    }
    for (const auto& entry : g_state.files)
        if (entry.second.locked && is_within(entry.first, path) && entry.first != path &&
            volume_of(entry.first).serial == serial)
            return true;
    return false;
}

// Moves the name at from, and everything below it, to to: ids stay, so handles follow.
void move_entries(const std::u16string& from, const std::u16string& to) {
    std::map<std::u16string, File> moved;
    for (auto it = g_state.files.begin(); it != g_state.files.end();) {
        if (!is_within(it->first, from)) {
            ++it;
            continue;
        }
        moved[to + it->first.substr(from.size())] = std::move(it->second);
        it = g_state.files.erase(it);
    }
    for (auto& entry : moved) g_state.files[entry.first] = std::move(entry.second);
}

platform::Handle open_handle_on(const std::u16string& path, const std::u16string& openedPath, bool deleteAccess) {
    OpenHandle handle;
    handle.entry = id_of(g_state.files.at(path));
    handle.openedPath = openedPath;
    handle.deleteAccess = deleteAccess;
    return open_handle(std::move(handle));
}

// A new open with deleteAccess (or one beside a handle with it) shares no deletion: refused while
// another handle is open on the name with delete access, or (for deleteAccess) at all.
bool sharing_refuses(const File& file, bool deleteAccess) {
    for (const auto& handle : g_handles) {
        if (handle.second.entry == 0 || handle.second.entry != file.id) continue;
        if (deleteAccess || handle.second.deleteAccess || handle.second.onlyReadShared) return true;
    }
    return false;
}

}  // namespace

Volume fat_volume(uint32_t serial) {
    Volume fat;
    fat.serial = serial;
    fat.fileSystemFlags = 0x00000006;  // FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK
    fat.keepsDescriptors = false;
    return fat;
}

// Returned by reference, so a test uses it both to change the settings and to read the records.
State& state() { return g_state; }

const char* words_of(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::MadeFolder:
        case ChangeKind::MadeFile: return "create";
        case ChangeKind::RenamedFrom: return "rename from";
        case ChangeKind::RenamedTo: return "rename to";
        case ChangeKind::Deleted: return "delete";
        case ChangeKind::Written: return "write";
        case ChangeKind::AttributesSet: return "attributes";
    }
    return "?";
}

namespace {

std::vector<std::u16string> paths_of(ChangeKind kind) {
    std::vector<std::u16string> paths;
    for (const Change& change : g_state.changes)
        if (change.kind == kind) paths.push_back(change.path);
    return paths;
}

}  // namespace

std::vector<std::u16string> made_folders() { return paths_of(ChangeKind::MadeFolder); }
std::vector<std::u16string> created_files() { return paths_of(ChangeKind::MadeFile); }
std::vector<std::u16string> removed_paths() { return paths_of(ChangeKind::Deleted); }

std::vector<std::pair<std::u16string, std::u16string>> renames() {
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    const std::vector<Change>& changes = g_state.changes;
    for (size_t i = 0; i + 1 < changes.size(); ++i)  // rename_in records its old name, then its new
        if (changes[i].kind == ChangeKind::RenamedFrom) pairs.push_back({changes[i].path, changes[i + 1].path});
    return pairs;
}

void reset() {
    g_state = State();
    g_handles.clear();
    add_folder(u"C:");
    std::u16string temp = g_state.config.tempPath;
    for (size_t slash = temp.find(u'\\', 3); slash != std::u16string::npos; slash = temp.find(u'\\', slash + 1))
        add_folder(temp.substr(0, slash));
}

void use_temp_path(const std::u16string& path) {
    g_state.config.tempPath = path;
    // A path without the closing backslash is set but gets no folder, so a test can try a
    // malformed result.
    if (!path.empty() && path.back() == u'\\') add_folder(path.substr(0, path.size() - 1));
}

void add_resource(const std::u16string& upperCaseName, const std::string& bytes) {
    // The name must be given in upper case already: FindResourceW raises the name it is asked for
    // and looks for that.
    g_state.config.resources[upperCaseName] = bytes;
}

void add_folder(const std::u16string& path, uint32_t extraAttributes) {
    // Only the attributes are set; an entry that already exists keeps its other fields.
    g_state.files[path].attributes = platform::FILE_ATTRIBUTE_DIRECTORY | extraAttributes;
}

void add_file(const std::u16string& path, const std::string& bytes) { g_state.files[path].bytes = bytes; }

void add_link(const std::u16string& path, const std::u16string& target, bool toFolder, bool marked) {
    File& link = g_state.files[path];
    link.attributes =
        (marked ? platform::FILE_ATTRIBUTE_REPARSE_POINT : 0) | (toFolder ? platform::FILE_ATTRIBUTE_DIRECTORY : 0);
    link.linkTarget = target;
}

void add_hard_link(const std::u16string& path, const std::u16string& existing) {
    File& original = g_state.files.at(existing);
    original.linkCount = 2;
    original.hardLinkTwin = path;
    original.fileIndex = id_of(original);
    File twin = original;
    twin.id = 0;
    twin.hardLinkTwin = existing;
    g_state.files[path] = twin;
}

bool has_file(const std::u16string& path) { return g_state.files.count(path) != 0; }

std::u16string short_name_of(const std::u16string& name) {
    if (name == u"." || name == u"..") return u"";
    size_t dot = name.rfind(u'.');
    std::u16string base = upper(dot == std::u16string::npos ? name : name.substr(0, dot));
    std::u16string extension = dot == std::u16string::npos ? u"" : upper(name.substr(dot + 1));
    bool plain = base.size() <= 8 && extension.size() <= 3 && base.find(u'.') == std::u16string::npos &&
                 name.find(u' ') == std::u16string::npos && !base.empty();
    if (plain) return u"";
    std::u16string head;
    for (char16_t unit : base)
        if (unit != u'.' && unit != u' ' && head.size() < 6) head += unit;
    std::u16string shortName = head + u"~1";
    if (!extension.empty()) shortName += u"." + extension.substr(0, 3);
    return shortName;
}

bool matches_mask(const std::u16string& name, const std::u16string& mask) {
    std::u16string folded = upper(mask);
    if (expression_matches(upper(name), 0, folded, 0)) return true;
    std::u16string shortName = g_state.config.shortNames ? short_name_of(name) : u"";
    return !shortName.empty() && expression_matches(shortName, 0, folded, 0);
}

bool is_held(const std::u16string& path) { return handle_open_within(path, false) || handle_open_within(path, true); }

bool outside_rename(const std::u16string& from, const std::u16string& to) {
    File* file = find(from);
    if (file == nullptr || file->locked || find(to) != nullptr || find(folder_of(to)) == nullptr) return false;
    // The name itself held without delete sharing: refused everywhere. A folder above a held one,
    // or with a file open inside: refused on Windows only.
    if (handle_open_within(from, false)) return false;
    if (!g_state.config.wine && pinned_by_what_is_open_below(from)) return false;
    move_entries(from, to);
    return true;
}

bool native_rename(const std::u16string& from, const std::u16string& to) {
    if (find(from) == nullptr || find(to) != nullptr || find(folder_of(to)) == nullptr) return false;
    move_entries(canonical(from), to);
    return true;
}

bool outside_delete(const std::u16string& path) {
    File* file = find(path);
    if (file == nullptr || file->locked || handle_open_within(path, false)) return false;
    if ((file->attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link(*file) && has_children(path))
        return false;
    g_state.files.erase(path);
    return true;
}

std::string file_bytes(const std::u16string& path) { return g_state.files.at(path).bytes; }

std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Built from a fresh Config, so it names the folder under the default temp path even after
// use_temp_path has changed the current one.
std::u16string staging_folder() { return Config().tempPath + kStagingFolderName; }

}  // namespace platform_double

using namespace platform_double;

namespace platform {

bool bind_system_functions() {
    if (call("bind_system_functions")) return false;
    return !g_state.config.systemFunctionMissing;
}

void GetNativeSystemInfo(SystemInfo* info) {
    // The result is dropped because this function has no way to report failure; the call is still
    // counted.
    call("GetNativeSystemInfo");
    info->wProcessorArchitecture = g_state.config.nativeArchitecture;
}

uint32_t GetTempPathW(uint32_t length, char16_t* buffer) {
    if (call("GetTempPathW")) return 0;
    const std::u16string& path = g_state.config.tempPath;
    if (path.size() + 1 <= length) std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    // Replaces the returned length after the buffer has been filled, so a test can make the two
    // disagree.
    if (g_state.config.tempPathResult) return *g_state.config.tempPathResult;
    // The length leaves out the terminator on success and includes it when the buffer is too
    // small: a path of 8 units returns 8 if length is at least 9, otherwise 9.
    return path.size() + 1 <= length ? static_cast<uint32_t>(path.size()) : static_cast<uint32_t>(path.size() + 1);
}

namespace {

const std::u16string kOwnFolderOwner = u"S-1-5-32-544";

// The folder a handle is open on, for an open relative to it; nullptr (and the error) when the
// handle isn't one.
const OpenHandle* relative_root(Handle folder) {
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(folder));
    if (it == g_handles.end() || it->second.entry == 0 || path_of(it->second.entry).empty()) {
        g_state.lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return &it->second;
}

std::u16string name_path(const std::u16string& folder, const char16_t* name) {
    return folder.size() == 3 && folder[2] == u'\\' ? folder + name : folder + u"\\" + name;
}

// How many bytes the name takes in UTF-8.
size_t utf8_bytes(const char16_t* name) {
    size_t bytes = 0;
    for (; *name != 0; ++name) {
        bool surrogate = *name >= 0xD800 && *name <= 0xDFFF;  // each half of a pair: 2 of its 4
        bytes += *name < 0x80 ? 1 : (*name < 0x800 || surrogate) ? 2 : 3;
    }
    return bytes;
}

// A name longer than a folder's entry holds (255 units): platform_win32.cpp refuses it itself.
bool refuses_name(const char16_t* name) {
    if (std::u16string(name).size() <= 255) return false;
    g_state.lastError = ERROR_INVALID_NAME;
    return true;
}

// The 8.3 name Windows gives a long name (NTFS with short names on): the first six units of its
// base, "~1" and the first three of its extension, upper case; "" for a name that is 8.3 itself.
// A second long name with the same start would get "~2": none of the tests makes one.
std::u16string short_name(const std::u16string& name) {
    size_t dot = name.rfind(u'.');
    std::u16string base = name.substr(0, dot), extension = dot == std::u16string::npos ? u"" : name.substr(dot + 1);
    if (base.size() <= 8 && extension.size() <= 3 && base.find(u'.') == std::u16string::npos) return u"";
    std::u16string made = upper(base.substr(0, 6)) + u"~1";
    return extension.empty() ? made : made + u"." + upper(extension.substr(0, 3));
}

// The long name in folder whose 8.3 name is name, if any (Windows only: Wine 8 opens no name by
// its short name).
std::u16string by_short_name(const std::u16string& folder, const char16_t* name) {
    if (g_state.config.wine) return std::u16string();
    for (const auto& entry : g_state.files)
        if (folder_of(entry.first) == folder && short_name(name_of(entry.first)) == upper(name)) return entry.first;
    return std::u16string();
}

// NtCreateFile's open of an existing name relative to a held folder, no reparse point followed
// (but for what opens_as_target follows).
Handle open_relative(Handle folder, const char16_t* name, bool asFolder, bool deleteAccess, bool deleteAlone = false) {
    const OpenHandle* root = relative_root(folder);
    if (root == nullptr || refuses_name(name)) return kInvalidHandle;
    std::u16string path = canonical(name_path(path_of(root->entry), name));
    if (find(path) == nullptr && !by_short_name(path_of(root->entry), name).empty())
        path = by_short_name(path_of(root->entry), name);
    std::u16string opened = name_path(root->openedPath, name);
    File* file = find(path);
    if (file != nullptr && opens_as_target(*file)) {
        path = canonical(resolve_all(path));
        opened = path;
        file = find(path);
    }
    if (file == nullptr) {
        g_state.lastError = ERROR_FILE_NOT_FOUND;
        return kInvalidHandle;
    }
    // Wine 8 opens a delete-pending name as any other (its deleter gone, its holder still there).
    if (file->deletePending && !g_state.config.wine) {
        g_state.lastError = ERROR_ACCESS_DENIED;  // what Windows makes of STATUS_DELETE_PENDING
        return kInvalidHandle;
    }
    if (file->deniesAdministrators && !deleteAlone) {
        g_state.lastError = ERROR_ACCESS_DENIED;
        return kInvalidHandle;
    }
    if (file->locked || file->oplocked || sharing_refuses(*file, deleteAccess)) {
        g_state.lastError = ERROR_SHARING_VIOLATION;
        return kInvalidHandle;
    }
    if (asFolder && (file->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        g_state.lastError = ERROR_DIRECTORY;
        return kInvalidHandle;
    }
    return open_handle_on(path, g_state.config.wine ? opened : path, deleteAccess);
}

// NtCreateFile's FILE_CREATE relative to a held folder: never over anything at the name.
Handle create_relative(Handle folder, const char16_t* name, bool asFolder, const char16_t* sddl) {
    const OpenHandle* root = relative_root(folder);
    if (root == nullptr || refuses_name(name)) return kInvalidHandle;
    // Wine keeps names as UTF-8, and ext4 holds 255 bytes of one: a longer name isn't made
    // (STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND), though Windows takes 255 units.
    if (g_state.config.wine && utf8_bytes(name) > 255) {
        g_state.lastError = ERROR_FILE_NOT_FOUND;
        return kInvalidHandle;
    }
    std::u16string path = name_path(path_of(root->entry), name);
    if (asFolder && g_state.config.madeFirstByUser == path) add_folder(path);
    if (find(path) != nullptr) {
        g_state.lastError = ERROR_ALREADY_EXISTS;
        return kInvalidHandle;
    }
    File& made = g_state.files[path];
    made.attributes = asFolder ? FILE_ATTRIBUTE_DIRECTORY : 0;
    made.byLauncher = true;
    made.ownerSid = kOwnFolderOwner;
    if (sddl != nullptr) made.sddl = std::u16string(sddl);
    record_change(asFolder ? ChangeKind::MadeFolder : ChangeKind::MadeFile, path);
    std::u16string opened = g_state.config.wine ? name_path(root->openedPath, name) : path;
    return open_handle_on(path, opened, asFolder);
}

// Where a rename or deletion through the handle acts: on the name itself on Windows; by the path
// it was opened at under Wine, on whatever is there now ("" for nothing).
std::u16string acted_on(const OpenHandle& handle) {
    if (!g_state.config.wine) return path_of(handle.entry);
    // The name as it is stored, whatever the case it was opened by: Wine finds names as Windows does.
    std::u16string path = resolve_parent(handle.openedPath);
    return find(path) == nullptr ? std::u16string() : canonical(path);
}

std::vector<FolderEntry> list_folder(const std::u16string& folder) {
    std::vector<FolderEntry> listing;
    for (const char16_t* dots : {u".", u".."}) {
        FolderEntry entry = {FILE_ATTRIBUTE_DIRECTORY, {}};
        std::memcpy(entry.name, dots, (std::u16string(dots).size() + 1) * sizeof(char16_t));
        listing.push_back(entry);
    }
    for (const auto& item : g_state.files) {
        if (folder_of(item.first) != folder) continue;
        // Wine leaves a dangling link out.
        if (g_state.config.wine && is_link(item.second) && find(resolve_all(item.first)) == nullptr) continue;
        FolderEntry entry = {reported_attributes(item.second), {}};
        // Wine lists a Unix link to a folder as a reparse point (0x410), though it opens it as
        // the folder it leads to.
        if (g_state.config.wine && is_link(item.second) && (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            entry.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        std::u16string name = name_of(item.first);
        if (name.size() > kMaxEntryNameUnits) continue;  // no volume holds such a name
        std::memcpy(entry.name, name.c_str(), (name.size() + 1) * sizeof(char16_t));
        listing.push_back(entry);
    }
    return listing;
}

}  // namespace

uint32_t GetLastError() {
    // Counted like the rest. If this is the call chosen to fail, call sets lastError to 5 and that
    // is what is returned.
    call("GetLastError");
    return g_state.lastError;
}

ResourceHandle FindResourceW(const void*, const char16_t* name, uintptr_t type) {
    if (call("FindResourceW")) return nullptr;
    if (type != RT_RCDATA) return nullptr;
    auto it = g_state.config.resources.find(upper(name));
    // The resource handle is a pointer to the stored bytes, which LoadResource and SizeofResource
    // cast back. It holds only while the entry stays in the settings.
    return it == g_state.config.resources.end() ? nullptr : &it->second;
}

const uint8_t* LoadResource(const void*, ResourceHandle resource) {
    if (call("LoadResource") || g_state.config.loadResourceFails) return nullptr;
    const std::string& bytes = *static_cast<std::string*>(resource);
    // The bytes get a block of their own, at least one byte long. The State owns it until reset,
    // so the caller must not free it, and the address stays good as more blocks are added.
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size() == 0 ? 1 : bytes.size()]);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    g_state.loadedResources.push_back(std::move(block));
    return g_state.loadedResources.back().get();
}

uint32_t SizeofResource(const void*, ResourceHandle resource) {
    // A failure gives 0, the same as an empty resource.
    if (call("SizeofResource")) return 0;
    return static_cast<uint32_t>(static_cast<std::string*>(resource)->size());
}

bool WriteFile(Handle file, const void* buffer, uint32_t length, uint32_t* written, void*) {
    *written = 0;
    if (call("WriteFile") || g_state.config.writeFails) return false;
    uint32_t count = length;
    if (g_state.config.shortWriteBy)
        count = length > *g_state.config.shortWriteBy ? length - *g_state.config.shortWriteBy : 0;
    std::u16string path = path_of(handle_of(file).entry);
    if (path.empty()) return false;
    g_state.files[path].bytes.append(static_cast<const char*>(buffer), count);
    record_change(ChangeKind::Written, path);
    *written = count;
    return true;
}

bool CloseHandle(Handle handle) {
    // The failure is kept for the return value, and the handle is released all the same, so a
    // failed close doesn't look like a leak.
    bool fails = call("CloseHandle");
    if (g_handles.erase(reinterpret_cast<uintptr_t>(handle)) == 1) --g_state.openHandles;
    return !fails && !g_state.config.closeFails;
}

// The run's one large buffer (16 MiB) is kept from run to run, a block of exactly the size asked
// for: mapping and unmapping it anew for each of the exploration's runs would cost more than the
// runs themselves. Under AddressSanitizer a released block is poisoned until it is handed out
// again, so a use after its release is still caught, as is a read or write past its end.
void* allocate_buffer(size_t bytes) {
    if (call("allocate_buffer") || g_state.config.heapAllocFails) return nullptr;
    ++g_state.heapAllocations;
    static std::unique_ptr<uint8_t[]> kept;
    static size_t keptBytes = 0;
    if (keptBytes != bytes) {
        kept.reset(new uint8_t[bytes == 0 ? 1 : bytes]);
        keptBytes = bytes;
    }
    LAUNCHER_UNPOISON(kept.get(), bytes);
    g_keptBuffer = kept.get();
    g_keptBufferBytes = bytes;
    return kept.get();
}

void release_buffer(void* block) {
    call("release_buffer");
    ++g_state.heapReleases;
    if (block == g_keptBuffer) LAUNCHER_POISON(block, g_keptBufferBytes);
}

uint32_t GetCurrentProcessId() {
    call("GetCurrentProcessId");
    return 4242;
}

uint32_t GetTickCount() {
    call("GetTickCount");
    return g_state.config.tickCount;
}

const char16_t* GetCommandLineW() {
    if (call("GetCommandLineW") || !g_state.config.commandLine) return nullptr;
    // Points into the settings, so it holds only until commandLine is changed or reset is called.
    return g_state.config.commandLine->c_str();
}

bool CreateProcessW(const char16_t* applicationName, char16_t* commandLine, const void* processAttributes,
                    const void* threadAttributes, bool inheritHandles, uint32_t creationFlags, const void* environment,
                    const char16_t* currentDirectory, const StartupInfo* startupInfo,
                    ProcessInformation* processInformation) {
    // Someone else's action before the call comes before the path is resolved.
    bool fails = call("CreateProcessW") || g_state.config.createProcessFails;
    ProcessStart start;
    start.hasApplicationName = applicationName != nullptr;
    start.commandLine = commandLine;
    start.hasProcessAttributes = processAttributes != nullptr;
    start.hasThreadAttributes = threadAttributes != nullptr;
    start.inheritHandles = inheritHandles;
    start.creationFlags = creationFlags;
    start.hasEnvironment = environment != nullptr;
    start.hasCurrentDirectory = currentDirectory != nullptr;
    start.startupInfoSize = startupInfo->cb;
    start.mitigationPolicy = startupInfo->mitigationPolicy;
    start.processInformationZeroed = processInformation->hProcess == nullptr &&
                                     processInformation->hThread == nullptr && processInformation->dwProcessId == 0 &&
                                     processInformation->dwThreadId == 0;
    // The program is the command line's first word, where its path really leads now.
    std::u16string line = commandLine;
    size_t close = line.find(u'"', 1);
    if (line.size() > 1 && line[0] == u'"' && close != std::u16string::npos) {
        start.startedPath = canonical(resolve_all(through_drives(line.substr(1, close - 1))));
        // Wine gives the image's path as the caller gave it (links and drive letters as they
        // stand), in device form; Windows, the file it opened.
        start.startedDevicePath = device_path_of(g_state.config.wine ? line.substr(1, close - 1) : start.startedPath);
        const File* program = find(start.startedPath);
        start.startedWhatLauncherWrote = program != nullptr && program->byLauncher;
        if (program != nullptr) start.startedBytes = program->bytes;
        const File* folder = find(folder_of(start.startedPath));
        if (folder != nullptr) start.startedFolderSddl = folder->sddl;
    }
    if (fails) return false;
    start.suspended = (creationFlags & CREATE_SUSPENDED) != 0;
    start.ran = !start.suspended;
    if (start.ran) g_state.processes.push_back(start);
    g_state.created.push_back(start);
    OpenHandle process;
    process.process = static_cast<int>(g_state.created.size() - 1);
    processInformation->hProcess = open_handle(process);
    processInformation->hThread = open_handle(process);
    processInformation->dwProcessId = 42;
    processInformation->dwThreadId = 43;
    return true;
}

int MessageBoxW(void* owner, const char16_t* text, const char16_t* caption, uint32_t type) {
    // Recorded before the failure check, so the text is kept even when the box fails to show.
    g_state.boxes.push_back({text, caption, type, owner != nullptr});
    if (call("MessageBoxW")) return 0;
    return 1;  // IDOK
}

int wsprintfW(char16_t* out, const char16_t* format, const char16_t* first, const char16_t* second) {
    call("wsprintfW");
    std::u16string result;
    const char16_t* arguments[] = {first, second};
    int next = 0;
    for (const char16_t* at = format; *at != 0; ++at) {
        // Only "%s" is understood, and only twice; anything else, a third "%s" included, is copied
        // as it stands. Looking at at[1] stays inside the text, since at[0] isn't the terminator.
        if (at[0] == u'%' && at[1] == u's' && next < 2) {
            result += arguments[next++];
            ++at;
        } else {
            result += *at;
        }
    }
    // wsprintfW writes at most 1024 characters with the terminator, so out must have room for that
    // many.
    if (result.size() > 1023) result.resize(1023);
    std::memcpy(out, result.c_str(), (result.size() + 1) * sizeof(char16_t));
    return static_cast<int>(result.size());
}

bool restrict_library_search(uint32_t directoryFlags) {
    if (call("restrict_library_search")) return false;
    return !g_state.config.setDllDirectoriesMissing && directoryFlags == LOAD_LIBRARY_SEARCH_SYSTEM32;
}

Handle open_folder_following_links(const char16_t* path) {
    if (call("open_folder_following_links")) return kInvalidHandle;
    std::u16string text(path);
    if (text.size() > 3 && text.back() == u'\\') text.pop_back();
    if (text.size() == 3 && text.back() == u'\\') text.pop_back();  // a drive's root, "C:"
    std::u16string folder = canonical(resolve_all(through_drives(text)));
    File* file = find(folder);
    if (file == nullptr) {
        // As CreateFileW tells them: nothing at the last part, or no folder on the way to it.
        g_state.lastError = find(folder_of(folder)) != nullptr ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        return kInvalidHandle;
    }
    if (file->locked || sharing_refuses(*file, false)) {
        g_state.lastError = ERROR_SHARING_VIOLATION;
        return kInvalidHandle;
    }
    // FILE_FLAG_BACKUP_SEMANTICS asks for no kind: a file at the path opens too, and the caller
    // checks what it holds.
    bool isFolder = (file->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    Handle held = open_handle_on(folder, folder, false);
    if (isFolder && g_state.heldTemp.empty()) {
        g_state.heldTemp = folder;
        g_state.heldTempId = handle_of(held).entry;
    }
    return held;
}

Handle open_file_following_links(const char16_t* path) {
    if (call("open_file_following_links")) return kInvalidHandle;
    std::u16string target = canonical(resolve_all(through_drives(path)));
    File* file = find(target);
    if (file == nullptr) {
        g_state.lastError = ERROR_FILE_NOT_FOUND;
        return kInvalidHandle;
    }
    if ((file->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        g_state.lastError = ERROR_ACCESS_DENIED;  // a folder's data can't be read
        return kInvalidHandle;
    }
    if (file->locked || sharing_refuses(*file, true)) {
        g_state.lastError = ERROR_SHARING_VIOLATION;
        return kInvalidHandle;
    }
    Handle handle = open_handle_on(target, target, false);
    handle_of(handle).onlyReadShared = true;
    return handle;
}

Handle open_folder_in(Handle folder, const char16_t* name) {
    if (call("open_folder_in")) return kInvalidHandle;
    return open_relative(folder, name, true, true);
}

Handle open_name_in(Handle folder, const char16_t* name) {
    if (call("open_name_in")) return kInvalidHandle;
    return open_relative(folder, name, false, true);
}

Handle open_name_to_set_aside_in(Handle folder, const char16_t* name) {
    if (call("open_name_to_set_aside_in")) return kInvalidHandle;
    return open_relative(folder, name, false, true, true);
}

Handle create_folder_in(Handle folder, const char16_t* name, const char16_t* sddl) {
    if (call("create_folder_in") || g_state.config.securityFails) {
        g_state.lastError = ERROR_ACCESS_DENIED;
        return kInvalidHandle;
    }
    return create_relative(folder, name, true, sddl);
}

Handle create_file_in(Handle folder, const char16_t* name) {
    const OpenHandle* root = relative_root(folder);
    g_state.fileCreations.push_back(root == nullptr ? std::u16string(name) : name_path(path_of(root->entry), name));
    if (call("create_file_in")) return kInvalidHandle;
    return create_relative(folder, name, false, nullptr);
}

bool rename_in(Handle item, Handle folder, const char16_t* newName) {
    if (call("rename_in")) return false;
    const OpenHandle& moving = handle_of(item);
    const OpenHandle* root = relative_root(folder);
    if (root == nullptr || refuses_name(newName)) return false;
    std::u16string from = acted_on(moving);
    std::u16string to = g_state.config.wine ? resolve_parent(name_path(root->openedPath, newName))
                                            : name_path(path_of(root->entry), newName);
    if (from.empty()) {  // Wine: nothing at the old path (on Windows the handle's name is never gone)
        g_state.lastError = ERROR_FILE_NOT_FOUND;
        return false;
    }
    if (!moving.deleteAccess) {
        g_state.lastError = ERROR_ACCESS_DENIED;
        return false;
    }
    if (find(to) != nullptr) {
        // Wine 8 refuses a folder onto a dangling Unix link as onto a file that isn't a folder.
        const File* taken = find(to);
        bool folderOntoDangling = g_state.config.wine && (find(from)->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                  is_link(*taken) && find(resolve_all(to)) == nullptr;
        g_state.lastError = folderOntoDangling ? ERROR_DIRECTORY : ERROR_ALREADY_EXISTS;
        return false;
    }
    File* into = find(folder_of(to));
    if (into == nullptr || (into->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        g_state.lastError = ERROR_PATH_NOT_FOUND;
        return false;
    }
    // Windows refuses to rename a folder while anything below it is open.
    if (!g_state.config.wine && pinned_by_what_is_open_below(from)) {
        g_state.lastError = ERROR_ACCESS_DENIED;
        return false;
    }
    move_entries(from, to);
    // Wine renames by the handle's path and then keeps the new one for that handle alone.
    handle_of(item).openedPath = to;
    record_change(ChangeKind::RenamedFrom, from);
    record_change(ChangeKind::RenamedTo, to);
    return true;
}

// The path an open handle's final path is read from: Wine's, the path at the open.
static std::u16string final_path_source(const OpenHandle& open) {
    return g_state.config.wine ? open.openedPath : path_of(open.entry);
}

// The path into out with its NUL, as the system's path reads do: its units, 0 when it is empty
// or doesn't fit.
static uint32_t put_path(const std::u16string& path, char16_t* out, uint32_t capacity) {
    if (path.empty() || path.size() + 1 > capacity) return 0;
    std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    return static_cast<uint32_t>(path.size());
}

uint32_t read_final_path(Handle handle, char16_t* out, uint32_t capacity) {
    if (call("read_final_path")) return 0;
    std::u16string resolved = final_path_source(handle_of(handle));
    if (resolved.empty()) return 0;
    // "\\server\share\..." as "\\?\UNC\server\share\..."
    bool unc = resolved.size() > 2 && resolved[0] == u'\\' && resolved[1] == u'\\';
    std::u16string path = unc ? u"\\\\?\\UNC" + resolved.substr(1) : u"\\\\?\\" + resolved;
    if (path.size() == 6) path += u'\\';  // a drive's root: "\\?\C:\"
    // Wine 8's GetFinalPathNameByHandleW reads the object's name ("\??\C:\...") into a buffer
    // of about MAX_PATH units: in a 32-bit process a path of more than 259 units fails.
    if (g_state.config.wine && resolved.size() > 259) return 0;
    return put_path(path, out, capacity);
}

uint32_t read_device_path(Handle handle, char16_t* out, uint32_t capacity) {
    if (call("read_device_path")) return 0;
    std::u16string resolved = final_path_source(handle_of(handle));
    return resolved.empty() ? 0 : put_path(device_path_of(resolved), out, capacity);
}

uint32_t read_process_image_path(Handle process, char16_t* out, uint32_t capacity) {
    if (call("read_process_image_path")) return 0;
    const OpenHandle& open = handle_of(process);
    if (open.process < 0) return 0;
    return put_path(g_state.created[static_cast<size_t>(open.process)].startedDevicePath, out, capacity);
}

bool read_file_facts(Handle handle, FileFacts* facts) {
    if (call("read_file_facts")) return false;
    const File* file = file_of(handle_of(handle));
    if (file == nullptr) return false;
    facts->attributes = reported_attributes(*file);
    facts->linkCount = file->linkCount;
    facts->volume = volume_of(path_of(handle_of(handle).entry)).serial;
    facts->index = file->fileIndex != 0 ? file->fileIndex : file->id;
    return true;
}

bool delete_open_name(Handle handle, bool ignoreReadOnly) {
    if (call("delete_open_name")) return false;
    const OpenHandle& open = handle_of(handle);
    const std::u16string name = acted_on(open);
    if (name.empty()) return g_state.config.wine;  // Wine: nothing at the old path, and success
    File* file = find(name);
    // Wine deletes at the last close, and only if the old path still leads to the handle's own
    // file: what someone put there since stays, and the deletion reports success.
    if (g_state.config.wine && file->id != open.entry) return true;
    if (!open.deleteAccess) return false;
    // Before Windows 10 1809, and under Wine 8, there is no FileDispositionInfoEx.
    if (ignoreReadOnly && (g_state.config.noReadOnlyNameDeletion || g_state.config.wine)) return false;
    if ((file->attributes & FILE_ATTRIBUTE_READONLY) != 0 && !ignoreReadOnly) return false;
    bool folder = (file->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !file->linkTarget;
    if (folder && has_children(name)) return false;  // ERROR_DIR_NOT_EMPTY
    // Wine 8 takes a second deletion of a delete-pending name, which stays while it is held.
    if (file->deletionLeavesName || (file->deletePending && g_state.config.wine)) return true;
    if (file->hardLinkTwin) {
        File* twin = find(*file->hardLinkTwin);
        if (twin != nullptr) {
            twin->linkCount = 1;
            twin->hardLinkTwin.reset();
        }
    }
    remove_entry(name);  // at once, as with POSIX semantics
    return true;
}

bool set_open_file_attributes(Handle handle, uint32_t attributes) {
    if (call("set_open_file_attributes")) return false;
    File* file = file_of(handle_of(handle));
    if (file == nullptr) return false;
    auto apply = [attributes](File& target) {
        uint32_t kept = target.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
        uint32_t changed = kept | (attributes & ~(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY));
        if (changed != target.attributes) ++g_state.attributeChanges;
        target.attributes = changed;
    };
    apply(*file);
    record_change(ChangeKind::AttributesSet, path_of(file->id));
    if (file->hardLinkTwin && find(*file->hardLinkTwin) != nullptr) {
        apply(*find(*file->hardLinkTwin));
        record_change(ChangeKind::AttributesSet, *file->hardLinkTwin);
    }
    return true;
}

bool read_user_sid(char16_t* out, uint32_t capacity) {
    if (call("read_user_sid")) return false;
    const std::u16string& sid = g_state.config.userSid;
    if (sid.size() + 1 > capacity) return false;
    std::memcpy(out, sid.c_str(), (sid.size() + 1) * sizeof(char16_t));
    return true;
}

bool read_folder_security(Handle handle, FolderSecurity* security) {
    if (call("read_folder_security")) return false;
    const File* found = file_of(handle_of(handle));
    if (found == nullptr) return false;
    const File& file = *found;
    std::u16string path = path_of(handle_of(handle).entry);
    if (!keeps_descriptors(path) || (file.byLauncher && !volume_of(path).keepsGivenDescriptors)) {
        *security = users_security(g_state.config.userSid);
    } else if (file.sddl) {
        *security = parse_sddl(*file.sddl);
    } else {
        *security = users_security(file.ownerSid.empty() ? g_state.config.userSid : file.ownerSid);
    }
    return true;
}

// --- Listing by a name mask, and the tool's start in two steps ----------------------------------

namespace {

// FILE_ID_BOTH_DIR_INFORMATION with the name, 8-aligned: what one entry takes of a query's buffer.
size_t entry_bytes(const FolderEntry& entry) {
    size_t units = std::u16string(entry.name).size();
    return (104 + 2 * units + 7) / 8 * 8;
}

// The folder's names that match the scan's mask, from after the last one listed (Windows' order).
std::vector<FolderEntry> matching_after(const OpenHandle& scan, const std::u16string& folder) {
    std::vector<FolderEntry> all = list_folder(folder), found;
    std::vector<FolderEntry> dots(all.begin(), all.begin() + 2), names(all.begin() + 2, all.end());
    std::stable_sort(names.begin(), names.end(),
                     [](const FolderEntry& a, const FolderEntry& b) { return upper(a.name) < upper(b.name); });
    for (const std::vector<FolderEntry>* part : {&dots, &names}) {
        for (const FolderEntry& entry : *part) {
            if (!scan.mask.empty() && !matches_mask(entry.name, scan.mask)) continue;
            bool isDots = part == &dots;
            // "." and ".." come first, on the first query only.
            if (scan.queried && (isDots || upper(entry.name) <= scan.lastListed)) continue;
            found.push_back(entry);
        }
    }
    return found;
}

// One query: as many entries as the buffer holds, into open.listing.
bool query_folder(OpenHandle& open) {
    std::u16string path = path_of(open.entry);
    if (path.empty()) {
        g_state.lastError = ERROR_ACCESS_DENIED;
        return false;
    }
    std::vector<FolderEntry> pending;
    if (g_state.config.wine) {
        // Wine reads the whole listing at the first query.
        if (!open.queried) {
            pending = matching_after(open, path);
            open.listing = pending;
            open.next = 0;
        }
    } else {
        pending = matching_after(open, path);
        open.listing = pending;
        open.next = 0;
    }
    open.queried = true;
    return true;
}

}  // namespace

bool open_folder_scan(Handle folder, const char16_t* mask, FolderScan* scan) {
    scan->listing = kInvalidHandle;
    scan->buffer = nullptr;
    scan->next = scan->filled = 0;
    scan->queried = scan->ended = false;
    scan->mask[0] = 0;
    if (call("open_folder_scan")) return false;
    std::u16string maskText = mask == nullptr ? u"" : mask;
    if (maskText.size() > kMaxMaskUnits) {
        g_state.lastError = ERROR_INVALID_NAME;
        return false;
    }
    const OpenHandle* root = relative_root(folder);
    if (root == nullptr) return false;
    if ((find(path_of(root->entry))->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        g_state.lastError = ERROR_DIRECTORY;
        return false;
    }
    OpenHandle listing;
    listing.entry = root->entry;
    listing.openedPath = root->openedPath;
    listing.scan = true;
    listing.mask = maskText;
    std::memcpy(scan->mask, maskText.c_str(), (maskText.size() + 1) * sizeof(char16_t));
    scan->listing = open_handle(std::move(listing));
    return true;
}

bool read_scan_entry(FolderScan* scan, FolderEntry* entry) {
    OpenHandle& open = handle_of(scan->listing);
    // Entries left from the last query's buffer: no call to the system.
    if (open.queried && open.next < open.listing.size() && scan->filled > 0) {
        *entry = open.listing[open.next++];
        --scan->filled;
        return true;
    }
    if (scan->ended) {
        g_state.lastError = ERROR_NO_MORE_FILES;
        return false;
    }
    if (call("read_scan_entry")) return false;
    if (!open.queried || !g_state.config.wine) {
        if (!query_folder(open)) return false;
    }
    // This query's buffer: what fits of what is still to come.
    size_t bytes = 0, count = 0;
    while (open.next + count < open.listing.size() &&
           bytes + entry_bytes(open.listing[open.next + count]) <= kFolderScanBytes)
        bytes += entry_bytes(open.listing[open.next + count++]);
    if (count == 0) {
        scan->ended = true;
        g_state.lastError = ERROR_NO_MORE_FILES;
        return false;
    }
    scan->filled = static_cast<uint32_t>(count);
    open.lastListed = upper(open.listing[open.next + count - 1].name);
    *entry = open.listing[open.next++];
    --scan->filled;
    return true;
}

void close_folder_scan(FolderScan* scan) {
    call("close_folder_scan");
    if (scan->listing != kInvalidHandle && g_handles.erase(reinterpret_cast<uintptr_t>(scan->listing)) == 1)
        --g_state.openHandles;
    scan->listing = kInvalidHandle;
}

namespace {

ProcessStart* process_of(Handle handle) {
    auto it = g_handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == g_handles.end() || it->second.process < 0) return nullptr;
    return &g_state.created[static_cast<size_t>(it->second.process)];
}

}  // namespace

uint32_t ResumeThread(Handle thread) {
    if (call("ResumeThread")) return kResumeFailed;
    ProcessStart* process = process_of(thread);
    if (process == nullptr || process->ended) {
        g_state.lastError = ERROR_INVALID_HANDLE;  // a thread of an ended process can't run
        return kResumeFailed;
    }
    if (process->ran) return 0;  // not suspended
    process->ran = true;
    g_state.processes.push_back(*process);
    return 1;  // the suspend count it had
}

bool TerminateProcess(Handle process, uint32_t) {
    if (call("TerminateProcess")) return false;
    ProcessStart* ended = process_of(process);
    if (ended == nullptr) {
        g_state.lastError = ERROR_INVALID_HANDLE;
        return false;
    }
    ended->ended = true;
    return true;
}

uint32_t WaitForSingleObject(Handle object, uint32_t) {
    if (call("WaitForSingleObject")) return 0xFFFFFFFF;  // WAIT_FAILED
    const ProcessStart* process = process_of(object);
    return process != nullptr && process->ended ? WAIT_OBJECT_0 : 258;  // WAIT_TIMEOUT
}

bool read_facts_on_volume(Handle handle, uint32_t volume, FileFacts* facts) {
    if (call("read_facts_on_volume")) return false;
    const File* file = file_of(handle_of(handle));
    if (file == nullptr) return false;
    facts->attributes = reported_attributes(*file);
    facts->linkCount = file->linkCount;
    facts->volume = volume;
    facts->index = file->fileIndex != 0 ? file->fileIndex : file->id;
    return true;
}

bool read_volume_facts(Handle handle, VolumeFacts* facts) {
    if (call("read_volume_facts")) return false;
    std::u16string path = path_of(handle_of(handle).entry);
    if (path.empty()) return false;
    const Volume& volume = volume_of(path);
    facts->fileSystemFlags = volume.fileSystemFlags;
    facts->deviceType = volume.deviceType;
    facts->deviceCharacteristics = volume.deviceCharacteristics;
    // Wine 8 reports each local drive as a disk file system, mounted.
    if (g_state.config.wine && volume.deviceType == FILE_DEVICE_DISK) {
        facts->deviceType = FILE_DEVICE_DISK_FILE_SYSTEM;
        facts->deviceCharacteristics |= 0x20;  // FILE_DEVICE_IS_MOUNTED
    }
    return true;
}

bool read_path_facts(const char16_t* path, FileFacts* facts) {
    if (call("read_path_facts")) return false;
    std::u16string text(path);
    if (text.size() == 3 && text.back() == u'\\') text.pop_back();  // a drive's root, "C:"
    std::u16string at = canonical(resolve_all(through_drives(text)));
    File* file = find(at);
    if (file == nullptr) {
        g_state.lastError = ERROR_PATH_NOT_FOUND;
        return false;
    }
    facts->attributes = reported_attributes(*file);
    facts->linkCount = file->linkCount;
    facts->volume = volume_of(at).serial;
    facts->index = file->fileIndex != 0 ? file->fileIndex : id_of(*file);
    return true;
}

bool runs_under_wine() {
    call("runs_under_wine");
    return g_state.config.wine;
}

}  // namespace platform
