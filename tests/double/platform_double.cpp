/*
 * Keeps a small Windows in memory for tests: files, folders, links, resources, handles and
 * processes live in one global State and a table of open handles. A test calls reset, adds its
 * files and settings, runs the code under test against the platform functions below, then reads
 * the State to see what happened. Each platform function first goes through call, which logs its
 * name and can make one chosen call fail; those that take a path then follow links in it before
 * looking it up. Settings must follow reset, which replaces the whole State.
 */
#include "double/platform_double.h"

#include <cstring>

#include "build_settings.h"

namespace platform {
// The cast through intptr_t sign-extends -1 to the pointer's width. Handle ids count up from
// 0x100, so this value doesn't meet them, nor does null.
Handle const kInvalidHandle = reinterpret_cast<Handle>(static_cast<intptr_t>(-1));
}

namespace platform_double {

namespace {

State g_state;

// What one handle stands for. A search keeps the folder it lists in path and uses found and next;
// other handles leave those two empty. isFolder is false for a search, so a running search doesn't
// count as holding its folder open.
struct OpenHandle {
    std::u16string path;  // resolved
    bool isFolder;
    std::vector<platform::FindData> found;  // a search's matches, in order
    size_t next = 0;
};
// Keyed by the handle's numeric value. Closing erases the entry, so a handle is open exactly as
// long as it has one here.
std::map<uintptr_t, OpenHandle> g_handles;
// Only ever counts up, and reset leaves it alone, so a handle kept from before a reset can't match
// a newer one.
uintptr_t g_nextHandle = 0x100;

const std::u16string kAdministrators = u"S-1-5-32-544";

// Counts the call and tells whether it is the one that should fail.
bool call(const char* name) {
    // The name is logged before the comparison, so failCall counts from 1: with 3, the third call
    // fails, and 0 turns this off. GetLastError and the void functions count too, which matters
    // when working out a call's number.
    g_state.calls.push_back(name);
    if (g_state.config.failCall != 0 && g_state.calls.size() == g_state.config.failCall) {
        g_state.failedOnPurpose = true;
        g_state.lastError = 5;  // ERROR_ACCESS_DENIED: the failure tells nothing else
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

File* find(const std::u16string& path) {
    auto it = g_state.files.find(path);
    return it == g_state.files.end() ? nullptr : &it->second;
}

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

bool held_open(const std::u16string& path) {
    // Searches store a folder's path as well, so isFolder is what tells a held folder from a
    // listed one.
    for (const auto& handle : g_handles)
        if (handle.second.isFolder && handle.second.path == path) return true;
    return false;
}

uint32_t reported_attributes(const File& file) {
    // A plain file is stored with attributes 0, while Windows reports such a file as
    // FILE_ATTRIBUTE_NORMAL, never as 0.
    return file.attributes == 0 ? platform::FILE_ATTRIBUTE_NORMAL : file.attributes;
}

// "*" and "*.ext", case aside, as the launcher uses them.
bool matches(const std::u16string& name, const std::u16string& pattern) {
    if (pattern == u"*") return true;
    // Dropping the star leaves the ending to compare: "*.exe" becomes ".EXE", which "Setup.exe"
    // matches. The size test below must come first, as the subtraction would wrap for a name
    // shorter than the ending.
    std::u16string tail = upper(pattern.substr(1));
    std::u16string upperName = upper(name);
    return upperName.size() >= tail.size() && upperName.compare(upperName.size() - tail.size(), tail.size(), tail) == 0;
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

void remove_entry(const std::u16string& path) {
    g_state.files.erase(path);
    // Keeps the order of removal, so a test can check that files went before their folder.
    g_state.removed.push_back(path);
}

}  // namespace

// Returned by reference, so a test uses it both to change the settings and to read the records.
State& state() { return g_state; }

void reset() {
    g_state = State();
    g_handles.clear();
    std::u16string temp = g_state.config.tempPath;
    // tempPath ends in a backslash, but folders are stored without one: "C:\T\" is added as
    // "C:\T".
    add_folder(temp.substr(0, temp.size() - 1));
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

// The target is stored as text and need not exist. toFolder decides whether the link is removed
// with RemoveDirectoryW or DeleteFileW, since each refuses the other kind.
void add_link(const std::u16string& path, const std::u16string& target, bool toFolder) {
    File& link = g_state.files[path];
    link.attributes = platform::FILE_ATTRIBUTE_REPARSE_POINT | (toFolder ? platform::FILE_ATTRIBUTE_DIRECTORY : 0);
    link.linkTarget = target;
}

bool has_file(const std::u16string& path) { return g_state.files.count(path) != 0; }

std::string file_bytes(const std::u16string& path) { return g_state.files.at(path).bytes; }

// Built from a fresh Config, so it names the folder under the default temp path even after
// use_temp_path has changed the current one.
std::u16string staging_folder() { return Config().tempPath + kStagingFolderName; }

}  // namespace platform_double

using namespace platform_double;

namespace platform {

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

Handle CreateDirectoryHeld(const char16_t* path, const char16_t* sddl) {
    if (call("CreateDirectoryHeld") || g_state.config.securityFails) {
        g_state.lastError = 5;  // ERROR_ACCESS_DENIED
        return kInvalidHandle;
    }
    std::u16string folder = resolve_parent(path);
    // Plays a user who made the folder first. It now exists, so the check below fails with
    // ERROR_ALREADY_EXISTS. The setting is compared with the path after links in its parent are
    // followed.
    if (g_state.config.madeFirstByUser == folder) add_folder(folder);
    File* parent = find(folder_of(folder));
    if (find(folder) != nullptr || parent == nullptr) {
        g_state.lastError = find(folder) != nullptr ? ERROR_ALREADY_EXISTS : 3;  // ERROR_PATH_NOT_FOUND
        return kInvalidHandle;
    }
    add_folder(folder);
    g_state.files[folder].ownerSid = kAdministrators;
    // GetFolderSecurity later parses this text, so what the caller reads back follows from the
    // SDDL it passed in.
    g_state.files[folder].sddl = std::u16string(sddl);
    g_state.madeFolders.push_back(folder);
    // The folder comes back held: RemoveDirectoryW refuses it until this handle is closed.
    return open_handle({folder, true, {}, 0});
}

bool RemoveDirectoryW(const char16_t* path) {
    if (call("RemoveDirectoryW")) return false;
    std::u16string folder = resolve_parent(path);
    File* file = find(folder);
    if (file == nullptr || (file->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || file->locked) return false;
    // A link is removed by itself, whatever its target holds. A real folder must be empty and have
    // no open handle.
    if (!file->linkTarget && (has_children(folder) || held_open(folder))) return false;
    remove_entry(folder);
    return true;
}

uint32_t GetLastError() {
    // Counted like the rest. If this is the call chosen to fail, call sets lastError to 5 and that
    // is what is returned.
    call("GetLastError");
    return g_state.lastError;
}

Handle FindFirstFileW(const char16_t* pattern, FindData* found) {
    if (call("FindFirstFileW")) return kInvalidHandle;
    std::u16string text(pattern);
    // Links are followed all the way here, so listing through a link shows the target's files.
    std::u16string folder = resolve_all(folder_of(text));
    std::u16string namePattern = name_of(text);
    OpenHandle search{folder, false, {}, 0};
    // The matches are all copied before the first is returned, so deleting files while the search
    // runs doesn't disturb it.
    for (const auto& entry : g_state.files) {
        if (folder_of(entry.first) != folder || !matches(name_of(entry.first), namePattern)) continue;
        FindData data = {};
        data.dwFileAttributes = reported_attributes(entry.second);
        std::u16string name = name_of(entry.first);
        std::memcpy(data.cFileName, name.c_str(), (name.size() + 1) * sizeof(char16_t));
        search.found.push_back(data);
    }
    if (search.found.empty()) return kInvalidHandle;
    *found = search.found[0];
    // The first match has just been handed out, so FindNextFileW goes on from the second.
    search.next = 1;
    return open_handle(std::move(search));
}

bool FindNextFileW(Handle search, FindData* found) {
    if (call("FindNextFileW")) return false;
    OpenHandle& open = handle_of(search);
    if (open.next >= open.found.size()) return false;
    *found = open.found[open.next++];
    return true;
}

bool FindClose(Handle search) {
    // The result is dropped: the handle is released even when this call is the one chosen to fail.
    call("FindClose");
    // Only a handle that was open lowers the count, so closing twice or closing kInvalidHandle
    // can't push it below the true number.
    if (g_handles.erase(reinterpret_cast<uintptr_t>(search)) == 1) --g_state.openHandles;
    return true;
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

Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode, const void* securityAttributes,
                   uint32_t creationDisposition, uint32_t flagsAndAttributes, Handle templateFile) {
    // Recorded before anything can fail, so refused attempts show up in the list too.
    g_state.fileCreations.push_back({path, access, shareMode, creationDisposition, flagsAndAttributes,
                                     securityAttributes != nullptr, templateFile != nullptr});
    if (call("CreateFileW")) return kInvalidHandle;
    std::u16string file = resolve_parent(path);
    File* folder = find(folder_of(file));
    if (folder == nullptr || (folder->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        g_state.lastError = 3;  // ERROR_PATH_NOT_FOUND
        return kInvalidHandle;
    }
    File* existing = find(file);
    if (existing != nullptr) {
        // CREATE_NEW refuses whatever stands at the name, a link included, because only the
        // parent's links were followed.
        if (creationDisposition == CREATE_NEW) {
            g_state.lastError = ERROR_FILE_EXISTS;
            return kInvalidHandle;
        }
        if (existing->locked || existing->attributes != 0) return kInvalidHandle;
        // CREATE_ALWAYS writes through a link planted at the name.
        if (existing->linkTarget) file = resolve_all(file);
    }
    // A fresh entry replaces the old one, so earlier contents are gone before the first write.
    g_state.files[file] = File();
    g_state.createdFiles.push_back(file);
    return open_handle({file, false, {}, 0});
}

bool WriteFile(Handle file, const void* buffer, uint32_t length, uint32_t* written, void*) {
    *written = 0;
    if (call("WriteFile") || g_state.config.writeFails) return false;
    uint32_t count = length;
    // Simulates a write that succeeds but falls short: 10 bytes with shortWriteBy 3 writes 7 and
    // still returns true, so the caller has to compare the count. A length no larger than the
    // shortfall writes 0 instead of wrapping.
    if (g_state.config.shortWriteBy)
        count = length > *g_state.config.shortWriteBy ? length - *g_state.config.shortWriteBy : 0;
    // There is no file position: successive writes are appended in order.
    g_state.files[handle_of(file).path].bytes.append(static_cast<const char*>(buffer), count);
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

uint32_t GetFileAttributesW(const char16_t* path) {
    if (call("GetFileAttributesW")) return INVALID_FILE_ATTRIBUTES;
    // Only the parent's links are followed, so a link reports its own attributes, with the reparse
    // bit.
    File* file = find(resolve_parent(path));
    return file == nullptr ? INVALID_FILE_ATTRIBUTES : reported_attributes(*file);
}

bool DeleteFileW(const char16_t* path) {
    if (call("DeleteFileW")) return false;
    std::u16string name = resolve_parent(path);
    File* file = find(name);
    // As on Windows, a read-only file can't be deleted until SetFileAttributesW has cleared that
    // attribute.
    if (file == nullptr || file->locked || (file->attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
    if ((file->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    remove_entry(name);
    return true;
}

bool SetFileAttributesW(const char16_t* path, uint32_t attributes) {
    if (call("SetFileAttributesW")) return false;
    File* file = find(resolve_parent(path));
    if (file == nullptr || file->locked) return false;
    uint32_t kept = file->attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    // What kind of entry it is can't be changed, so the folder and reparse bits carry over.
    // FILE_ATTRIBUTE_NORMAL is dropped, which takes a read-only file back to 0, the stored form of
    // a plain file.
    file->attributes = kept | (attributes & ~(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY));
    return true;
}

void* HeapAlloc(size_t bytes) {
    if (call("HeapAlloc") || g_state.config.heapAllocFails) return nullptr;
    // Counted only when a block is really given out, so a test can compare it with heapReleases.
    ++g_state.heapAllocations;
    return ::operator new(bytes);
}

void HeapFree(void* block) {
    call("HeapFree");
    ++g_state.heapReleases;
    ::operator delete(block);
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
    // Has to be read before the handles and ids are filled in below, as it notes what the caller
    // passed.
    start.processInformationZeroed = processInformation->hProcess == nullptr &&
                                     processInformation->hThread == nullptr && processInformation->dwProcessId == 0 &&
                                     processInformation->dwThreadId == 0;
    g_state.processes.push_back(start);
    // The start is already recorded, so a test sees the arguments of a failed attempt as well.
    if (call("CreateProcessW") || g_state.config.createProcessFails) return false;
    // The process and its thread get separate handles that each count as open, so the caller must
    // close both.
    processInformation->hProcess = open_handle({u"<process>", false, {}, 0});
    processInformation->hThread = open_handle({u"<thread>", false, {}, 0});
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

bool SetDefaultDllDirectories(uint32_t directoryFlags) {
    if (call("SetDefaultDllDirectories")) return false;
    // Succeeds only for exactly this one flag; adding another search location makes it fail.
    return !g_state.config.setDllDirectoriesMissing && directoryFlags == LOAD_LIBRARY_SEARCH_SYSTEM32;
}

Handle OpenDirectoryNoFollow(const char16_t* path) {
    if (call("OpenDirectoryNoFollow")) return kInvalidHandle;
    // A link at the last part is opened itself, so GetFileAttributesByHandle can show that the
    // name is a link.
    std::u16string folder = resolve_parent(path);
    File* file = find(folder);
    if (file == nullptr || file->locked) return kInvalidHandle;
    return open_handle({folder, true, {}, 0});
}

Handle OpenDirectoryFollowingLinks(const char16_t* path) {
    if (call("OpenDirectoryFollowingLinks")) return kInvalidHandle;
    std::u16string text(path);
    // Stored paths have no closing backslash. "C:\" becomes "C:", the form the root check expects.
    if (!text.empty() && text.back() == u'\\') text.pop_back();
    std::u16string folder = resolve_all(text);
    File* file = find(folder);
    // A drive's root is always there.
    bool root = folder.size() == 2 && folder[1] == u':';
    if (!root && (file == nullptr || (file->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)) return kInvalidHandle;
    return open_handle({folder, true, {}, 0});
}

uint32_t GetFinalPathNameByHandleW(Handle handle, char16_t* out, uint32_t capacity) {
    if (call("GetFinalPathNameByHandleW")) return 0;
    std::u16string path = u"\\\\?\\" + resolve_all(handle_of(handle).path);
    // The prefix takes 4 units and "C:" 2, so a length of 6 means a bare drive, whose root needs
    // its backslash.
    if (path.size() == 6) path += u'\\';  // a drive's root: "\\?\C:\"
    if (path.size() + 1 > capacity) return 0;
    std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    return static_cast<uint32_t>(path.size());
}

uint32_t GetFileAttributesByHandle(Handle handle) {
    if (call("GetFileAttributesByHandle")) return INVALID_FILE_ATTRIBUTES;
    // The entry must still exist under the path stored at opening; at throws if it was removed or
    // never added.
    const File& file = g_state.files.at(handle_of(handle).path);
    // Lets a test make the handle's answer differ from what GetFileAttributesW says for the same
    // path.
    if (file.attributesThroughHandle) return *file.attributesThroughHandle;
    return reported_attributes(file);
}

bool GetTokenUserSidString(char16_t* out, uint32_t capacity) {
    if (call("GetTokenUserSidString")) return false;
    const std::u16string& sid = g_state.config.userSid;
    if (sid.size() + 1 > capacity) return false;
    std::memcpy(out, sid.c_str(), (sid.size() + 1) * sizeof(char16_t));
    return true;
}

bool GetFolderSecurity(Handle handle, FolderSecurity* security) {
    if (call("GetFolderSecurity")) return false;
    const File& file = g_state.files.at(handle_of(handle).path);
    // A volume that keeps no security answers with the user's defaults even for a folder made with
    // SDDL, so the caller can't rely on its request having taken effect. Otherwise the recorded
    // SDDL decides, and without one the recorded owner, or the user if there is none.
    if (!g_state.config.volumeKeepsSecurity) {
        *security = users_security(g_state.config.userSid);
    } else if (file.sddl) {
        *security = parse_sddl(*file.sddl);
    } else {
        *security = users_security(file.ownerSid.empty() ? g_state.config.userSid : file.ownerSid);
    }
    return true;
}

}  // namespace platform
