/*
 * Simulates the system for host tests: the platform operations work on one shared State and a side
 * table of handles. A test calls reset(), sets the config, adds resources and folders, runs the
 * launcher's logic and then inspects the state. An operation passes through call(), which numbers
 * it and may pick it to fail, before it changes a simulated file. Handles are plain numbers that
 * lead back to a path in the file map, so access by handle and access by path meet in the same
 * entry.
 */
#include "platform_double.h"

#include <cstring>

namespace platform {
// Handle numbers count up from 0x100, so a real one never equals this all-ones value or null.
Handle const kInvalidHandle = reinterpret_cast<Handle>(static_cast<intptr_t>(-1));
}

namespace platform_double {

namespace {

State g_state;

struct OpenFile {
    std::u16string path;
    bool isDirectory;
};
// CloseHandle removes an entry. WriteFile and GetFileAttributesByHandle look handles up with at(),
// so using one after its close throws and ends the test.
std::map<uintptr_t, OpenFile> g_handles;
// reset() leaves this counter alone, so a handle kept from an earlier test isn't mistaken for a
// new one.
uintptr_t g_nextHandle = 0x100;

// Counts the call and tells whether it is the one that should fail.
bool call(const char* name) {
    // The name is pushed before the comparison, which makes the count 1-based: with two calls
    // logged and failCall 3, the next call brings the size to 3 and fails.
    g_state.calls.push_back(name);
    if (g_state.config.failCall != 0 && g_state.calls.size() == g_state.config.failCall) {
        g_state.failedOnPurpose = true;
        return true;
    }
    return false;
}

// Changes ASCII letters only. FindResourceW looks names up without regard to case this way, which
// works because resources are stored under upper-case names.
std::u16string upper(std::u16string text) {
    for (char16_t& unit : text)
        if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
    return text;
}

platform::Handle open_handle(const std::u16string& path, bool isDirectory) {
    uintptr_t handle = g_nextHandle++;
    g_handles[handle] = {path, isDirectory};
    // CloseHandle takes this back, so openHandles above zero at the end of a test means a handle
    // was left open.
    ++g_state.openHandles;
    return reinterpret_cast<platform::Handle>(handle);
}

// "C:\a\b.exe" gives "C:\a"; a text without a backslash gives an empty folder.
std::u16string folder_of(const std::u16string& path) {
    size_t slash = path.rfind(u'\\');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

bool ends_with(const std::u16string& text, const std::u16string& tail) {
    // The size test must come first: with a longer tail the unsigned subtraction would wrap and
    // compare() would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

State& state() { return g_state; }

void reset() {
    // Frees the loaded resource copies too, so pointers from LoadResource end here. The handle
    // table is cleared with it, to agree with openHandles going back to 0.
    g_state = State();
    g_handles.clear();
}

void add_resource(const std::u16string& upperCaseName, const std::string& bytes) {
    g_state.config.resources[upperCaseName] = bytes;
}

void add_folder(const std::u16string& path, uint32_t extraAttributes) {
    // An entry that already exists keeps its bytes and gets new attributes.
    g_state.files[path].attributes = platform::FILE_ATTRIBUTE_DIRECTORY | extraAttributes;
}

bool has_file(const std::u16string& path) { return g_state.files.count(path) != 0; }

// Throws for a path that isn't in the map; ask has_file first when that is possible.
std::string file_bytes(const std::u16string& path) { return g_state.files.at(path).bytes; }

std::u16string staging_folder() { return Config().tempPath + u"QuorvelRansomDecryptor"; }

}  // namespace platform_double

using namespace platform_double;

namespace platform {

void GetNativeSystemInfo(SystemInfo* info) {
    // There is no failure value to return, but the call still takes a number in the failCall
    // count.
    call("GetNativeSystemInfo");
    info->wProcessorArchitecture = g_state.config.nativeArchitecture;
}

uint32_t GetTempPathW(uint32_t length, char16_t* buffer) {
    if (call("GetTempPathW")) return 0;
    const std::u16string& path = g_state.config.tempPath;
    if (path.size() + 1 <= length) std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    // Comes after the copy, so a test can pair a properly filled buffer with a result of 0 or one
    // that is too large.
    if (g_state.config.tempPathResult) return *g_state.config.tempPathResult;
    // The default path has 30 units: a buffer of 31 gets the text and the result 30, a buffer of
    // 30 gets nothing and the result 31, the size needed with the NUL.
    return path.size() + 1 <= length ? static_cast<uint32_t>(path.size()) : static_cast<uint32_t>(path.size() + 1);
}

bool CreateDirectoryW(const char16_t* path, const void*) {
    if (call("CreateDirectoryW")) return false;
    std::u16string folder(path);
    if (has_file(folder)) return false;
    add_folder(folder);
    return true;
}

int SHFileOperationW(ShFileOpStruct* operation) {
    FileOperation record;
    record.fields = *operation;
    record.pattern = operation->pFrom;
    // Starts at the pattern's own NUL, so the caller's buffer must be readable for two units
    // beyond it.
    record.unitsAfterPattern.assign(operation->pFrom + record.pattern.size(), 3);
    g_state.fileOperations.push_back(record);
    if (call("SHFileOperationW")) return 0x402;
    // "<folder>\*.<ext>": plain files of that folder whose names end in .<ext>
    std::u16string folder = folder_of(record.pattern);
    // Skips the backslash and the asterisk: for "C:\T\*.exe" the folder has 4 units, and the text
    // from position 6 is ".exe".
    std::u16string extension = record.pattern.substr(folder.size() + 2);
    int deleted = 0;
    for (auto it = g_state.files.begin(); it != g_state.files.end();) {
        bool match = folder_of(it->first) == folder && ends_with(it->first, extension);
        if (match && !it->second.locked) {
            // erase() invalidates the iterator, so the loop goes on from the one it returns.
            it = g_state.files.erase(it);
            ++deleted;
        } else {
            ++it;
        }
    }
    // One deleted file is enough for success, even when locked ones stay behind.
    return deleted > 0 ? 0 : 0x2;
}

ResourceHandle FindResourceW(const void*, const char16_t* name, uintptr_t type) {
    if (call("FindResourceW")) return nullptr;
    if (type != RT_RCDATA) return nullptr;
    auto it = g_state.config.resources.find(upper(name));
    // The handle is the address of the map's own string. It holds while the entry exists, since a
    // std::map doesn't move its elements.
    return it == g_state.config.resources.end() ? nullptr : &it->second;
}

const uint8_t* LoadResource(const void*, ResourceHandle resource) {
    if (call("LoadResource") || g_state.config.loadResourceFails) return nullptr;
    const std::string& bytes = *static_cast<std::string*>(resource);
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size() == 0 ? 1 : bytes.size()]);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    // When the vector grows, only the owning pointers move, so addresses handed out earlier stay
    // valid.
    g_state.loadedResources.push_back(std::move(block));
    return g_state.loadedResources.back().get();
}

uint32_t SizeofResource(const void*, ResourceHandle resource) {
    if (call("SizeofResource")) return 0;
    return static_cast<uint32_t>(static_cast<std::string*>(resource)->size());
}

Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode, const void* securityAttributes,
                   uint32_t creationDisposition, uint32_t flagsAndAttributes, Handle templateFile) {
    if (call("CreateFileW")) return kInvalidHandle;
    std::u16string file(path);
    bool expectedArguments = access == GENERIC_WRITE && shareMode == 0 && securityAttributes == nullptr &&
                             creationDisposition == CREATE_ALWAYS && flagsAndAttributes == 0 &&
                             templateFile == nullptr;
    auto folder = g_state.files.find(folder_of(file));
    // Only the direct parent is checked, and it must carry the directory bit; a plain file in its
    // place doesn't count.
    bool folderExists = folder != g_state.files.end() && (folder->second.attributes & FILE_ATTRIBUTE_DIRECTORY);
    auto existing = g_state.files.find(file);
    if (!expectedArguments || !folderExists) return kInvalidHandle;
    if (existing != g_state.files.end() && (existing->second.locked || existing->second.attributes != 0))
        return kInvalidHandle;
    // A plain file that was already there loses its bytes here.
    g_state.files[file] = File();
    g_state.createdFiles.push_back(file);
    return open_handle(file, false);
}

bool WriteFile(Handle file, const void* buffer, uint32_t length, uint32_t* written, void*) {
    *written = 0;
    if (call("WriteFile") || g_state.config.writeFails) return false;
    uint32_t count = length;
    // With shortWriteBy 1, a write of 100 bytes stores 99 and still returns true, so a caller
    // notices only by comparing written with length. A value above the length gives 0 instead of
    // wrapping.
    if (g_state.config.shortWriteBy) count = length > *g_state.config.shortWriteBy ? length - *g_state.config.shortWriteBy : 0;
    g_state.files[g_handles.at(reinterpret_cast<uintptr_t>(file)).path].bytes.append(
        static_cast<const char*>(buffer), count);
    *written = count;
    return true;
}

bool CloseHandle(Handle handle) {
    bool fails = call("CloseHandle");
    // The handle goes even when the call is told to fail, so openHandles shows whether the caller
    // closed it, whatever the result.
    if (g_handles.erase(reinterpret_cast<uintptr_t>(handle)) == 1) --g_state.openHandles;
    return !fails && !g_state.config.closeFails;
}

uint32_t GetFileAttributesW(const char16_t* path) {
    if (call("GetFileAttributesW")) return INVALID_FILE_ATTRIBUTES;
    auto it = g_state.files.find(path);
    if (it == g_state.files.end()) return INVALID_FILE_ATTRIBUTES;
    return it->second.attributes == 0 ? 0x80 : it->second.attributes;  // FILE_ATTRIBUTE_NORMAL
}

bool DeleteFileW(const char16_t* path) {
    if (call("DeleteFileW")) return false;
    auto it = g_state.files.find(path);
    if (it == g_state.files.end() || it->second.locked) return false;
    g_state.files.erase(it);
    return true;
}

void* HeapAlloc(size_t bytes) {
    if (call("HeapAlloc") || g_state.config.heapAllocFails) return nullptr;
    ++g_state.heapAllocations;
    // Throws rather than returning null when memory runs out, so null comes only from the test's
    // settings. HeapFree must match it with the global operator delete.
    return ::operator new(bytes);
}

void HeapFree(void* block) {
    call("HeapFree");
    ++g_state.heapReleases;
    ::operator delete(block);
}

const char16_t* GetCommandLineW() {
    if (call("GetCommandLineW") || !g_state.config.commandLine) return nullptr;
    // Points into the config: changing commandLine or calling reset() ends its life.
    return g_state.config.commandLine->c_str();
}

bool CreateProcessW(const char16_t* applicationName, char16_t* commandLine, const void* processAttributes,
                    const void* threadAttributes, bool inheritHandles, uint32_t creationFlags,
                    const void* environment, const char16_t* currentDirectory, const StartupInfo* startupInfo,
                    ProcessInformation* processInformation) {
    // Filled and stored before the outcome is decided, so a failed start is recorded too and the
    // zero check sees what the caller passed in.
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
    start.processInformationZeroed = processInformation->hProcess == nullptr &&
                                     processInformation->hThread == nullptr &&
                                     processInformation->dwProcessId == 0 && processInformation->dwThreadId == 0;
    g_state.processes.push_back(start);
    if (call("CreateProcessW") || g_state.config.createProcessFails) return false;
    // Process and thread each count as an open handle, so the caller has to close both.
    processInformation->hProcess = open_handle(u"<process>", false);
    processInformation->hThread = open_handle(u"<thread>", false);
    processInformation->dwProcessId = 42;
    processInformation->dwThreadId = 43;
    return true;
}

int MessageBoxW(void* owner, const char16_t* text, const char16_t* caption, uint32_t type) {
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
        // Just %s is understood, and no more than two of them, the size of the arguments array;
        // any other percent sign is copied as it stands.
        if (at[0] == u'%' && at[1] == u's' && next < 2) {
            result += arguments[next++];
            ++at;
        } else {
            result += *at;
        }
    }
    if (result.size() > 1023) result.resize(1023);
    std::memcpy(out, result.c_str(), (result.size() + 1) * sizeof(char16_t));
    return static_cast<int>(result.size());
}

bool SetDefaultDllDirectories(uint32_t directoryFlags) {
    if (call("SetDefaultDllDirectories")) return false;
    // A flag other than the system folder's shows up as a failure.
    return !g_state.config.setDllDirectoriesMissing && directoryFlags == LOAD_LIBRARY_SEARCH_SYSTEM32;
}

Handle OpenDirectoryNoFollow(const char16_t* path) {
    if (call("OpenDirectoryNoFollow")) return kInvalidHandle;
    // The path only has to exist. Whether it is a folder or a link must be asked of the handle,
    // with GetFileAttributesByHandle.
    if (!has_file(path)) return kInvalidHandle;
    return open_handle(path, true);
}

uint32_t GetFileAttributesByHandle(Handle handle) {
    if (call("GetFileAttributesByHandle")) return INVALID_FILE_ATTRIBUTES;
    const File& file = g_state.files.at(g_handles.at(reinterpret_cast<uintptr_t>(handle)).path);
    // Lets path and handle disagree: a link can show 0x410 by path and 0x10 through its handle.
    if (file.attributesThroughHandle) return *file.attributesThroughHandle;
    return file.attributes == 0 ? 0x80 : file.attributes;
}

bool GetTokenUserSidString(char16_t* out, uint32_t capacity) {
    if (call("GetTokenUserSidString")) return false;
    const std::u16string& sid = g_state.config.userSid;
    // The capacity includes the NUL: the default SID has 19 units and needs 20.
    if (sid.size() + 1 > capacity) return false;
    std::memcpy(out, sid.c_str(), (sid.size() + 1) * sizeof(char16_t));
    return true;
}

bool SetSecurityFromSddl(Handle, const char16_t* sddl) {
    if (call("SetSecurityFromSddl") || g_state.config.securityFails) return false;
    g_state.sddl.push_back(sddl);
    return true;
}

}  // namespace platform
