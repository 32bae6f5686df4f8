// The platform layer over the real Windows API. Compiled only into the Windows image.
// platform.h first: its constants bear the Windows names that windows.h defines as macros.
#include "platform/platform.h"

#include <windows.h>
#include <winternl.h>

// wide() turns pointers of one type into the other without copying, which needs units of equal
// size.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");
// CreateProcessW hands the caller's cb on to the real structure, so the constant has to be its
// true size. A 64-bit build, where the structure is larger, stops here.
static_assert(sizeof(STARTUPINFOW) == platform::kStartupInfoSize, "STARTUPINFOW in a 32-bit image");

namespace {

// The image's hidden imports, beside its visible ones: the image imports KERNEL32 and USER32
// alone (its import facts, checked in every release: tools/packtool/release-settings.json.in,
// "imports"), and binds these at run time, each named once here and resolved once, at the start
// (bind_system_functions). ntdll's are not in mingw's import libraries; ADVAPI32 is loaded from
// the system folder by its full path; the optional ones are newer than the oldest system the
// image runs on, and the launcher does without them.
struct SystemFunctions {
    ULONG(NTAPI* RtlNtStatusToDosError)(LONG);
    LONG(NTAPI* NtCreateFile)
    (PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID,
     ULONG);
    LONG(NTAPI* NtSetInformationFile)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    LONG(NTAPI* NtQueryDirectoryFile)
    (HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG, BOOLEAN, PUNICODE_STRING, BOOLEAN);
    LONG(NTAPI* NtQueryVolumeInformationFile)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    LONG(NTAPI* NtQueryInformationFile)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    const char*(CDECL* wine_get_version)();
    BOOL(WINAPI* ConvertSidToStringSidW)(PSID, LPWSTR*);
    BOOL(WINAPI* ConvertStringSecurityDescriptorToSecurityDescriptorW)(LPCWSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);
    BOOL(WINAPI* OpenProcessToken)(HANDLE, DWORD, PHANDLE);
    BOOL(WINAPI* GetTokenInformation)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
    BOOL(WINAPI* GetAce)(PACL, DWORD, LPVOID*);
    DWORD(WINAPI* GetSecurityInfo)
    (HANDLE, DWORD, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*, PSECURITY_DESCRIPTOR*);
    BOOL(WINAPI* GetSecurityDescriptorControl)(PSECURITY_DESCRIPTOR, PSECURITY_DESCRIPTOR_CONTROL, LPDWORD);
    BOOL(WINAPI* SetDefaultDllDirectories)(DWORD);
    BOOL(WINAPI* InitializeProcThreadAttributeList)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD, PSIZE_T);
    BOOL(WINAPI* UpdateProcThreadAttribute)
    (LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID, PSIZE_T);
    VOID(WINAPI* DeleteProcThreadAttributeList)(LPPROC_THREAD_ATTRIBUTE_LIST);
};
SystemFunctions g_system = {};

enum Module { kNtdll, kKernel32, kAdvapi32 };
enum Need { kNeeded, kOptional };

struct Binding {
    Module module;
    const char* name;
    FARPROC* address;
    Need need;
};

#define BIND(module, function, need) \
    { module, #function, reinterpret_cast<FARPROC*>(&g_system.function), need }
const Binding kBindings[] = {
    BIND(kNtdll, RtlNtStatusToDosError, kNeeded),
    BIND(kNtdll, NtCreateFile, kNeeded),
    BIND(kNtdll, NtSetInformationFile, kNeeded),
    BIND(kNtdll, NtQueryDirectoryFile, kNeeded),
    BIND(kNtdll, NtQueryVolumeInformationFile, kNeeded),
    BIND(kNtdll, NtQueryInformationFile, kNeeded),
    BIND(kNtdll, wine_get_version, kOptional),  // Wine's alone: see runs_under_wine
    BIND(kAdvapi32, ConvertSidToStringSidW, kNeeded),
    BIND(kAdvapi32, ConvertStringSecurityDescriptorToSecurityDescriptorW, kNeeded),
    BIND(kAdvapi32, OpenProcessToken, kNeeded),
    BIND(kAdvapi32, GetTokenInformation, kNeeded),
    BIND(kAdvapi32, GetAce, kNeeded),
    BIND(kAdvapi32, GetSecurityInfo, kNeeded),
    BIND(kAdvapi32, GetSecurityDescriptorControl, kNeeded),
    BIND(kKernel32, SetDefaultDllDirectories, kOptional),           // Windows 8, or 7 with KB2533623
    BIND(kKernel32, InitializeProcThreadAttributeList, kOptional),  // Windows Vista
    BIND(kKernel32, UpdateProcThreadAttribute, kOptional),
    BIND(kKernel32, DeleteProcThreadAttributeList, kOptional),
};
#undef BIND
static_assert(sizeof(kBindings) / sizeof(kBindings[0]) == sizeof(SystemFunctions) / sizeof(FARPROC),
              "every function of SystemFunctions has its row");

// Null passes through unchanged, so optional arguments such as an application name can be left
// out.
const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
wchar_t* wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

// ADVAPI32 isn't among the image's imports: it is loaded from the system folder by its full path.
HMODULE system_library(const wchar_t* name) {
    // The folder takes at most 259 units, which leaves 33 for the backslash, the name and the NUL:
    // a name may have up to 31 units.
    wchar_t path[MAX_PATH + 32];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    // 0 means failure; a result of MAX_PATH or more is the size needed, with nothing usable in the
    // buffer.
    if (length == 0 || length >= MAX_PATH) return nullptr;
    wsprintfW(path + length, L"\\%s", name);
    // A full path keeps the library search order out of the choice of file.
    return LoadLibraryW(path);
}

// The access a folder is held with, whether opened or made: the same for both, so a folder made
// by the launcher is held exactly as one it found, and only what is used: listed, its facts and
// descriptor read, renamed and deleted.
const DWORD kHeldFolderAccess = DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
// A user's folder whose list doesn't grant Administrators these is set aside like any other, not
// refused: nothing sets a descriptor by handle.
static_assert((kHeldFolderAccess & (WRITE_DAC | WRITE_OWNER)) == 0, "the hold asks for no descriptor changes");
// A name opened to delete it: the attributes are changed only on a read-only file of one name.
const DWORD kNameAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
const DWORD kShareAllButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;

// NtCreateFile's dispositions and options, and the information classes used, by value: not all
// of them are in mingw's headers.
const ULONG kFileOpen = 1, kFileCreate = 2;
const ULONG kDirectoryFile = 0x00000001, kSynchronousIo = 0x00000020, kNonDirectoryFile = 0x00000040,
            kCompleteIfOplocked = 0x00000100, kOpenReparsePoint = 0x00200000;
// NtCreateFile's success while an oplock break it caused is under way: the handle is closed.
const LONG kStatusOplockBreakInProgress = 0x00000108;
const ULONG kFileRenameInformation = 10, kFileIdBothDirectoryInformation = 37;
const LONG kStatusNoMoreFiles = static_cast<LONG>(0x80000006);

// The Windows error of an NT status, for GetLastError; false for a failure.
bool set_status(LONG status) {
    if (status >= 0) return true;
    ::SetLastError(g_system.RtlNtStatusToDosError(status));
    return false;
}

// One name inside a held folder, as NtCreateFile takes it. False for a name of more than a
// folder's entry can hold.
// NtCreateFile's handle, or none: with FILE_COMPLETE_IF_OPLOCKED an open that broke someone's
// oplock succeeds at once (STATUS_OPLOCK_BREAK_IN_PROGRESS); such a name is left for a later run.
HANDLE opened_unless_oplocked(LONG result, HANDLE opened) {
    if (result == kStatusOplockBreakInProgress) {
        ::CloseHandle(opened);
        ::SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    return set_status(result) ? opened : INVALID_HANDLE_VALUE;
}

struct RelativeName {
    UNICODE_STRING text;
    OBJECT_ATTRIBUTES attributes;
};

using platform::kMaxEntryNameUnits;

// The name's length in units; 0 for an empty one or one longer than an entry holds.
int entry_name_units(const char16_t* name) {
    int units = lstrlenW(wide(name));
    return units > static_cast<int>(kMaxEntryNameUnits) ? 0 : units;
}

bool relative_name(HANDLE folder, const char16_t* name, PSECURITY_DESCRIPTOR descriptor, RelativeName* out) {
    int units = entry_name_units(name);
    if (units == 0) return false;
    out->text.Buffer = const_cast<wchar_t*>(wide(name));
    out->text.Length = static_cast<USHORT>(units * sizeof(wchar_t));
    out->text.MaximumLength = out->text.Length;
    InitializeObjectAttributes(&out->attributes, &out->text, OBJ_CASE_INSENSITIVE, folder, descriptor);
    return true;
}

// NtCreateFile relative to folder: the one way the launcher opens or makes anything after the
// temporary folder is held.
HANDLE create_relative(HANDLE folder, const char16_t* name, ACCESS_MASK access, ULONG share, ULONG disposition,
                       ULONG options, PSECURITY_DESCRIPTOR descriptor) {
    RelativeName relative;
    if (!relative_name(folder, name, descriptor, &relative)) {
        ::SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    IO_STATUS_BLOCK status = {};
    HANDLE opened = INVALID_HANDLE_VALUE;
    // FILE_COMPLETE_IF_OPLOCKED: someone's oplock is never waited on.
    LONG result = g_system.NtCreateFile(&opened, access | SYNCHRONIZE, &relative.attributes, &status, nullptr,
                                        FILE_ATTRIBUTE_NORMAL, share, disposition,
                                        options | kSynchronousIo | kOpenReparsePoint | kCompleteIfOplocked, nullptr, 0);
    return opened_unless_oplocked(result, opened);
}

// The string form of a SID into out (kSidUnits units).
bool sid_text(PSID sid, char16_t* out, uint32_t capacity) {
    LPWSTR text = nullptr;
    if (sid == nullptr || !g_system.ConvertSidToStringSidW(sid, &text)) return false;
    bool fits = static_cast<uint32_t>(lstrlenW(text)) < capacity;
    if (fits) lstrcpyW(wide(out), text);
    LocalFree(text);
    return fits;
}

}  // namespace

namespace platform {

Handle const kInvalidHandle = INVALID_HANDLE_VALUE;

bool bind_system_functions() {
    HMODULE modules[] = {GetModuleHandleW(L"ntdll.dll"), GetModuleHandleW(L"kernel32.dll"),
                         system_library(L"advapi32.dll")};
    bool allNeeded = true;
    for (const Binding& binding : kBindings) {
        HMODULE module = modules[binding.module];
        *binding.address = module == nullptr ? nullptr : GetProcAddress(module, binding.name);
        if (*binding.address == nullptr && binding.need == kNeeded) allNeeded = false;
    }
    return allNeeded;
}

// The native variant matters in a 32-bit process: on 64-bit Windows plain GetSystemInfo would
// report the emulated x86 processor, not PROCESSOR_ARCHITECTURE_AMD64.
void GetNativeSystemInfo(SystemInfo* info) {
    SYSTEM_INFO system = {};
    ::GetNativeSystemInfo(&system);
    info->wProcessorArchitecture = system.wProcessorArchitecture;
}

// The leading :: selects the Windows function; without it, name lookup would stop at the wrapper
// in this namespace.
uint32_t GetTempPathW(uint32_t length, char16_t* buffer) { return ::GetTempPathW(length, wide(buffer)); }

// Ask right after the failed operation, since a later system call may overwrite the value.
uint32_t GetLastError() { return ::GetLastError(); }

ResourceHandle FindResourceW(const void* module, const char16_t* name, uintptr_t type) {
    // The type is a number that travels in a pointer parameter, which is what MAKEINTRESOURCEW
    // does.
    return ::FindResourceW((HMODULE)module, wide(name), MAKEINTRESOURCEW(type));
}

const uint8_t* LoadResource(const void* module, ResourceHandle resource) {
    // In Win32 this handle is the address of the bytes in the mapped image, so it serves as a
    // pointer and isn't freed.
    return static_cast<const uint8_t*>(::LoadResource((HMODULE)module, static_cast<HRSRC>(resource)));
}

uint32_t SizeofResource(const void* module, ResourceHandle resource) {
    return ::SizeofResource((HMODULE)module, static_cast<HRSRC>(resource));
}

bool WriteFile(Handle file, const void* buffer, uint32_t length, uint32_t* written, void* overlapped) {
    // DWORD and uint32_t are different types to the compiler, hence the local count; starting at
    // 0, it gives written a defined value on failure too.
    DWORD count = 0;
    BOOL ok = ::WriteFile(file, buffer, length, &count, static_cast<LPOVERLAPPED>(overlapped));
    *written = count;
    return ok != FALSE;
}

bool CloseHandle(Handle handle) { return ::CloseHandle(handle) != FALSE; }

// With no flags the memory isn't zeroed, and a shortage gives null instead of an exception.
void* allocate_buffer(size_t bytes) { return ::HeapAlloc(GetProcessHeap(), 0, bytes); }

void release_buffer(void* block) { ::HeapFree(GetProcessHeap(), 0, block); }

const char16_t* GetCommandLineW() { return reinterpret_cast<const char16_t*>(::GetCommandLineW()); }

uint32_t GetCurrentProcessId() { return ::GetCurrentProcessId(); }

uint32_t GetTickCount() { return ::GetTickCount(); }

}  // namespace platform

namespace {

// The process-thread attribute list of one mitigation policy, in a buffer of its own: what
// InitializeProcThreadAttributeList needs for one attribute is a few dozen bytes.
struct PolicyAttributes {
    alignas(8) BYTE list[128];
    DWORD64 policy;
    bool made;
};

// Fills startup's attribute list with the policy; false where the system lacks the functions
// (before Windows Vista) or refuses it.
bool attach_mitigation_policy(uint64_t policy, PolicyAttributes* attributes, STARTUPINFOEXW* startup) {
    attributes->made = false;
    SIZE_T size = sizeof(attributes->list);
    LPPROC_THREAD_ATTRIBUTE_LIST list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes->list);
    if (g_system.InitializeProcThreadAttributeList == nullptr || g_system.UpdateProcThreadAttribute == nullptr ||
        g_system.DeleteProcThreadAttributeList == nullptr ||
        !g_system.InitializeProcThreadAttributeList(list, 1, 0, &size))
        return false;
    attributes->made = true;
    attributes->policy = policy;
    const DWORD_PTR kMitigationPolicy = 0x00020007;  // PROC_THREAD_ATTRIBUTE_MITIGATION_POLICY
    if (!g_system.UpdateProcThreadAttribute(list, 0, kMitigationPolicy, &attributes->policy, sizeof(attributes->policy),
                                            nullptr, nullptr))
        return false;
    startup->lpAttributeList = list;
    return true;
}

void release_mitigation_policy(PolicyAttributes* attributes) {
    if (attributes->made)
        g_system.DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes->list));
}

}  // namespace

namespace platform {

bool CreateProcessW(const char16_t* applicationName, char16_t* commandLine, const void* processAttributes,
                    const void* threadAttributes, bool inheritHandles, uint32_t creationFlags, const void* environment,
                    const char16_t* currentDirectory, const StartupInfo* startupInfo,
                    ProcessInformation* processInformation) {
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = startupInfo->cb;
    PROCESS_INFORMATION process = {};
    PolicyAttributes attributes;
    BOOL ok = FALSE;
    if (startupInfo->mitigationPolicy != 0 &&
        attach_mitigation_policy(startupInfo->mitigationPolicy, &attributes, &startup)) {
        startup.StartupInfo.cb = sizeof(startup);
        ok = ::CreateProcessW(wide(applicationName), wide(commandLine), (LPSECURITY_ATTRIBUTES)processAttributes,
                              (LPSECURITY_ATTRIBUTES)threadAttributes, inheritHandles,
                              creationFlags | EXTENDED_STARTUPINFO_PRESENT, const_cast<void*>(environment),
                              wide(currentDirectory), &startup.StartupInfo, &process);
        // A system that knows the attribute but not these policies refuses the start.
        DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        release_mitigation_policy(&attributes);
        if (!ok && error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED) {
            ::SetLastError(error);
            return false;
        }
    } else if (startupInfo->mitigationPolicy != 0) {
        release_mitigation_policy(&attributes);
    }
    if (!ok) {
        startup.StartupInfo.cb = startupInfo->cb;
        startup.lpAttributeList = nullptr;
        ok = ::CreateProcessW(wide(applicationName), wide(commandLine), (LPSECURITY_ATTRIBUTES)processAttributes,
                              (LPSECURITY_ATTRIBUTES)threadAttributes, inheritHandles, creationFlags,
                              const_cast<void*>(environment), wide(currentDirectory), &startup.StartupInfo, &process);
    }
    processInformation->hProcess = process.hProcess;
    processInformation->hThread = process.hThread;
    processInformation->dwProcessId = process.dwProcessId;
    processInformation->dwThreadId = process.dwThreadId;
    return ok != FALSE;
}

int MessageBoxW(void* owner, const char16_t* text, const char16_t* caption, uint32_t type) {
    return ::MessageBoxW(static_cast<HWND>(owner), wide(text), wide(caption), type);
}

int wsprintfW(char16_t* out, const char16_t* format, const char16_t* first, const char16_t* second) {
    // Arguments aren't checked against the format, so it may hold at most two %s and no other
    // placeholder.
    return ::wsprintfW(wide(out), wide(format), wide(first), wide(second));
}

bool restrict_library_search(uint32_t directoryFlags) {
    // The current folder out of the search, for the tool too: it is started in the user's.
    SetDllDirectoryW(L"");
    return g_system.SetDefaultDllDirectories != nullptr && g_system.SetDefaultDllDirectories(directoryFlags) != FALSE;
}

Handle open_folder_following_links(const char16_t* path) {
    // No FILE_SHARE_DELETE: while the handle is open, nobody can rename or delete the folder.
    // READ_CONTROL: its owner is read.
    return ::CreateFileW(wide(path), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                         kShareAllButDelete, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool read_path_facts(const char16_t* path, FileFacts* facts) {
    // Attributes alone take no part in sharing: this open disturbs nobody and nobody refuses it.
    HANDLE opened = ::CreateFileW(wide(path), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    bool read = read_file_facts(opened, facts);
    ::CloseHandle(opened);
    return read;
}

bool read_volume_facts(Handle handle, VolumeFacts* facts) {
    auto query = g_system.NtQueryVolumeInformationFile;
    const ULONG kFileFsDeviceInformation = 4, kFileFsAttributeInformation = 5;
    // FILE_FS_DEVICE_INFORMATION ([MS-FSCC] 2.5.10) and the head of FILE_FS_ATTRIBUTE_INFORMATION
    // (2.5.1) with room for the file system's name, which isn't read.
    struct {
        ULONG deviceType;
        ULONG characteristics;
    } device = {};
    struct {
        ULONG fileSystemAttributes;
        LONG maximumComponentNameLength;
        ULONG fileSystemNameLength;
        WCHAR fileSystemName[32];
    } attributes = {};
    IO_STATUS_BLOCK status = {};
    if (!set_status(query(handle, &status, &device, sizeof(device), kFileFsDeviceInformation))) return false;
    if (!set_status(query(handle, &status, &attributes, sizeof(attributes), kFileFsAttributeInformation))) return false;
    facts->fileSystemFlags = attributes.fileSystemAttributes;
    facts->deviceType = device.deviceType;
    facts->deviceCharacteristics = device.characteristics;
    return true;
}

bool runs_under_wine() { return g_system.wine_get_version != nullptr; }

Handle open_file_following_links(const char16_t* path) {
    // NtCreateFile by the path's NT form ("\??\C:\..."), so that the open doesn't wait on an
    // oplock (FILE_COMPLETE_IF_OPLOCKED), which CreateFileW can't ask. Reading takes part in
    // sharing (attributes alone would not), and only reading is shared.
    const int kLongestPathUnits = 1023;  // as the launcher composes paths (wsprintfW's bound)
    wchar_t ntPath[kLongestPathUnits + 5] = L"\\??\\";
    int units = lstrlenW(wide(path));
    // A UNC path has another NT form; the temporary folder is never on one.
    if (units == 0 || units > kLongestPathUnits || (path[0] == u'\\' && path[1] == u'\\')) {
        ::SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    lstrcpyW(ntPath + 4, wide(path));
    UNICODE_STRING text;
    text.Buffer = ntPath;
    text.Length = static_cast<USHORT>((units + 4) * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK status = {};
    HANDLE opened = INVALID_HANDLE_VALUE;
    LONG result = g_system.NtCreateFile(&opened, FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes,
                                        &status, nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, kFileOpen,
                                        kNonDirectoryFile | kSynchronousIo | kCompleteIfOplocked, nullptr, 0);
    return opened_unless_oplocked(result, opened);
}

Handle open_folder_in(Handle folder, const char16_t* name) {
    return create_relative(folder, name, kHeldFolderAccess, kShareAllButDelete, kFileOpen, kDirectoryFile, nullptr);
}

Handle open_name_in(Handle folder, const char16_t* name) {
    return create_relative(folder, name, kNameAccess, kShareAllButDelete, kFileOpen, 0, nullptr);
}

Handle open_name_to_set_aside_in(Handle folder, const char16_t* name) {
    return create_relative(folder, name, DELETE | FILE_READ_ATTRIBUTES, kShareAllButDelete, kFileOpen, 0, nullptr);
}

Handle create_file_in(Handle folder, const char16_t* name) {
    return create_relative(folder, name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, kFileCreate, kNonDirectoryFile,
                           nullptr);
}

bool rename_in(Handle item, Handle folder, const char16_t* newName) {
    int units = entry_name_units(newName);
    if (units == 0) {
        ::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    // FILE_RENAME_INFORMATION with room for the name.
    struct {
        BOOLEAN replaceIfExists;
        HANDLE rootDirectory;
        ULONG fileNameLength;
        wchar_t fileName[kMaxEntryNameUnits + 1];
    } rename = {};
    static_assert(sizeof(rename.fileName) / sizeof(wchar_t) == kMaxEntryNameUnits + 1,
                  "a name of the bound and its NUL");
    rename.replaceIfExists = FALSE;
    rename.rootDirectory = folder;
    rename.fileNameLength = static_cast<ULONG>(units * sizeof(wchar_t));
    lstrcpyW(rename.fileName, wide(newName));
    IO_STATUS_BLOCK status = {};
    return set_status(g_system.NtSetInformationFile(item, &status, &rename, sizeof(rename), kFileRenameInformation));
}

uint32_t read_final_path(Handle handle, char16_t* out, uint32_t capacity) {
    DWORD units = ::GetFinalPathNameByHandleW(handle, wide(out), capacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // Success gives the length without the NUL, a buffer that is too small the size with it. For a
    // capacity of 260, a path of 259 units returns 259, one of 260 units reports 261 and becomes
    // 0.
    return units < capacity ? units : 0;
}

uint32_t read_device_path(Handle handle, char16_t* out, uint32_t capacity) {
    DWORD units = ::GetFinalPathNameByHandleW(handle, wide(out), capacity, FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
    return units < capacity ? units : 0;
}

uint32_t read_process_image_path(Handle process, char16_t* out, uint32_t capacity) {
    DWORD units = capacity;
    if (!::QueryFullProcessImageNameW(process, PROCESS_NAME_NATIVE, wide(out), &units)) return 0;
    return units < capacity ? units : 0;
}

bool read_file_facts(Handle handle, FileFacts* facts) {
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(handle, &information)) return false;
    facts->attributes = information.dwFileAttributes;
    facts->linkCount = information.nNumberOfLinks;
    facts->volume = information.dwVolumeSerialNumber;
    facts->index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return true;
}

bool delete_open_name(Handle handle, bool ignoreReadOnly) {
    // FileDispositionInfoEx and its flags (Windows 10 1607, the read-only flag 1809), by value:
    // the image is built for older systems, where the call fails and the plain disposition serves.
    const FILE_INFO_BY_HANDLE_CLASS dispositionEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
    const DWORD deleteNow = 0x1 | 0x2;  // FILE_DISPOSITION_FLAG_DELETE | _POSIX_SEMANTICS
    const DWORD ignoreReadOnlyFlag = 0x10;
    // 0x3, or 0x13 with the read-only flag. The structure for this class is a single DWORD, so the
    // variable's address is passed directly.
    DWORD flags = deleteNow | (ignoreReadOnly ? ignoreReadOnlyFlag : 0);
    if (SetFileInformationByHandle(handle, dispositionEx, &flags, sizeof(flags))) return true;
    // The plain disposition refuses a read-only file, so there is nothing to fall back to when
    // that attribute is to be ignored.
    if (ignoreReadOnly) return false;
    FILE_DISPOSITION_INFO disposition = {TRUE};  // the name goes at the last close
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
}

bool set_open_file_attributes(Handle handle, uint32_t attributes) {
    FILE_BASIC_INFO basic = {};  // times of zero stay as they are
    // An attribute value of 0 tells Windows to change nothing, so clearing all attributes has to
    // be written as FILE_ATTRIBUTE_NORMAL.
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic)) != FALSE;
}

bool read_user_sid(char16_t* out, uint32_t capacity) {
    HANDLE token = nullptr;
    if (!g_system.OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD user[128];  // TOKEN_USER and the SID behind it
    DWORD size = 0;
    BOOL ok = g_system.GetTokenInformation(token, TokenUser, user, sizeof(user), &size);
    ::CloseHandle(token);
    return ok && sid_text(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, out, capacity);
}

// A descriptor from SDDL, to be released with LocalFree; nullptr on failure.
static PSECURITY_DESCRIPTOR descriptor_from_sddl(const char16_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!g_system.ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl), 1 /* SDDL_REVISION_1 */, &descriptor,
                                                                       nullptr))
        return nullptr;
    return descriptor;
}

// NtCreateFile makes a directory and opens it in one call, which CreateDirectoryW can't.
Handle create_folder_in(Handle folder, const char16_t* name, const char16_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = descriptor_from_sddl(sddl);
    if (descriptor == nullptr) return INVALID_HANDLE_VALUE;
    HANDLE made =
        create_relative(folder, name, kHeldFolderAccess, kShareAllButDelete, kFileCreate, kDirectoryFile, descriptor);
    LocalFree(descriptor);
    return made;
}

static bool read_aces(PACL dacl, FolderSecurity* security) {
    security->aceCount = dacl == nullptr ? 0 : dacl->AceCount;
    for (uint32_t i = 0; i < security->aceCount && i < kMaxAces; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!g_system.GetAce(dacl, i, reinterpret_cast<LPVOID*>(&ace))) return false;
        Ace& out = security->aces[i];
        out.type = ace->Header.AceType;
        out.flags = ace->Header.AceFlags;
        out.mask = ace->Mask;
        out.sid[0] = 0;
        // Only the allowed and denied kinds keep their SID right behind the mask.
        if ((out.type == ACCESS_ALLOWED_ACE_TYPE || out.type == ACCESS_DENIED_ACE_TYPE) &&
            !sid_text(&ace->SidStart, out.sid, kSidUnits))
            return false;
    }
    return true;
}

bool read_folder_security(Handle handle, FolderSecurity* security) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD fileObject = 1;  // SE_FILE_OBJECT
    if (g_system.GetSecurityInfo(handle, fileObject, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                 nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    bool ok = g_system.GetSecurityDescriptorControl(descriptor, &control, &revision) &&
              sid_text(owner, security->ownerSid, kSidUnits) && read_aces(dacl, security);
    security->daclProtected = (control & SE_DACL_PROTECTED) != 0;
    LocalFree(descriptor);
    return ok;
}

}  // namespace platform

// --- Listing by a name mask, and the tool's start in two steps ----------------------------------

namespace {

const LONG kStatusNoSuchFile = static_cast<LONG>(0xC000000F);  // a first query whose mask matches nothing
// The offset of FileName in FILE_ID_BOTH_DIR_INFORMATION, and the alignment of every entry.
const DWORD kEntryFixedBytes = offsetof(FILE_ID_BOTH_DIR_INFO, FileName);

// The held folder itself, opened again relative to its handle with an empty name: the same
// folder (not a path to it), with a listing position and a mask of its own. Sharing everything:
// the held handle, which shares no deletion, already keeps everyone else from renaming it.
HANDLE open_same_folder_to_list(HANDLE folder) {
    auto ntCreateFile = g_system.NtCreateFile;
    UNICODE_STRING empty = {0, 0, nullptr};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &empty, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status = {};
    HANDLE opened = INVALID_HANDLE_VALUE;
    LONG result = ntCreateFile(&opened, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &status, nullptr, 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kFileOpen,
                               kDirectoryFile | kSynchronousIo, nullptr, 0);
    return set_status(result) ? opened : INVALID_HANDLE_VALUE;
}

// One query of the scan's handle into its buffer: the mask on the first query alone (a later one
// would be ignored anyway).
bool query_scan(platform::FolderScan* scan) {
    auto query = g_system.NtQueryDirectoryFile;
    IO_STATUS_BLOCK status = {};
    bool first = !scan->queried;
    scan->queried = true;
    scan->next = scan->filled = 0;
    wchar_t* maskText = reinterpret_cast<wchar_t*>(scan->mask);
    USHORT maskBytes = static_cast<USHORT>(lstrlenW(maskText) * sizeof(wchar_t));
    UNICODE_STRING mask = {maskBytes, maskBytes, maskText};
    LONG result = query(scan->listing, nullptr, nullptr, nullptr, &status, scan->buffer, platform::kFolderScanBytes,
                        kFileIdBothDirectoryInformation, FALSE, first && maskBytes != 0 ? &mask : nullptr, FALSE);
    if (result == kStatusNoMoreFiles || (first && result == kStatusNoSuchFile)) {
        scan->ended = true;
        ::SetLastError(ERROR_NO_MORE_FILES);
        return false;
    }
    if (!set_status(result)) return false;
    scan->filled = static_cast<uint32_t>(status.Information);
    return true;
}

}  // namespace

namespace platform {

bool open_folder_scan(Handle folder, const char16_t* mask, FolderScan* scan) {
    scan->buffer = nullptr;
    scan->next = scan->filled = 0;
    scan->queried = scan->ended = false;
    scan->mask[0] = 0;
    int units = mask == nullptr ? 0 : lstrlenW(wide(mask));
    if (units > static_cast<int>(kMaxMaskUnits)) {
        scan->listing = INVALID_HANDLE_VALUE;
        ::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (mask != nullptr) lstrcpyW(wide(scan->mask), wide(mask));
    scan->listing = open_same_folder_to_list(folder);
    if (scan->listing == INVALID_HANDLE_VALUE) return false;
    scan->buffer = static_cast<uint8_t*>(::HeapAlloc(GetProcessHeap(), 0, kFolderScanBytes));
    if (scan->buffer != nullptr) return true;
    ::CloseHandle(scan->listing);
    scan->listing = INVALID_HANDLE_VALUE;
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
}

bool read_scan_entry(FolderScan* scan, FolderEntry* entry) {
    if (scan->next >= scan->filled) {
        if (scan->ended) {
            ::SetLastError(ERROR_NO_MORE_FILES);
            return false;
        }
        if (!query_scan(scan)) return false;
    }
    if (scan->filled - scan->next < kEntryFixedBytes) {
        ::SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    const FILE_ID_BOTH_DIR_INFO* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(scan->buffer + scan->next);
    DWORD units = found->FileNameLength / sizeof(wchar_t);
    if (found->FileNameLength > scan->filled - scan->next - kEntryFixedBytes) {
        ::SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    static_assert(sizeof(entry->name) / sizeof(char16_t) == kMaxEntryNameUnits + 1, "a name of the bound and its NUL");
    if (units > kMaxEntryNameUnits) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    entry->attributes = found->FileAttributes;
    for (DWORD i = 0; i < units; ++i) entry->name[i] = static_cast<char16_t>(found->FileName[i]);
    entry->name[units] = 0;
    // The last entry of a query has no next: the buffer is spent.
    scan->next = found->NextEntryOffset == 0 ? scan->filled : scan->next + found->NextEntryOffset;
    return true;
}

void close_folder_scan(FolderScan* scan) {
    if (scan->buffer != nullptr) ::HeapFree(GetProcessHeap(), 0, scan->buffer);
    if (scan->listing != INVALID_HANDLE_VALUE && scan->listing != nullptr) ::CloseHandle(scan->listing);
    scan->buffer = nullptr;
    scan->listing = INVALID_HANDLE_VALUE;
}

uint32_t ResumeThread(Handle thread) { return ::ResumeThread(thread); }

bool TerminateProcess(Handle process, uint32_t exitCode) { return ::TerminateProcess(process, exitCode) != FALSE; }

uint32_t WaitForSingleObject(Handle object, uint32_t milliseconds) {
    return ::WaitForSingleObject(object, milliseconds);
}

bool read_facts_on_volume(Handle handle, uint32_t volume, FileFacts* facts) {
    auto queryInformation = g_system.NtQueryInformationFile;
    // FileBasicInformation, FileStandardInformation and FileInternalInformation: what
    // GetFileInformationByHandle reads but the volume's, in the structures winbase.h names alike.
    const ULONG kBasic = 4, kStandard = 5, kInternal = 6;
    FILE_BASIC_INFO basic = {};
    FILE_STANDARD_INFO standard = {};
    LARGE_INTEGER index = {};
    IO_STATUS_BLOCK status = {};
    if (!set_status(queryInformation(handle, &status, &basic, sizeof(basic), kBasic)) ||
        !set_status(queryInformation(handle, &status, &standard, sizeof(standard), kStandard)) ||
        !set_status(queryInformation(handle, &status, &index, sizeof(index), kInternal)))
        return false;
    facts->attributes = basic.FileAttributes;
    facts->linkCount = standard.NumberOfLinks;
    facts->volume = volume;
    facts->index = static_cast<uint64_t>(index.QuadPart);
    return true;
}

}  // namespace platform
