// The platform layer over the real Windows API. Compiled only into the Windows image.
// platform.h first: its constants bear the Windows names that windows.h defines as macros.
#include "platform.h"

#include <windows.h>
#include <winternl.h>

// wide() turns pointers of one type into the other without copying, which needs units of equal
// size.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");
// CreateProcessW hands the caller's cb on to the real structure, so the constant has to be its
// true size. A 64-bit build, where the structure is larger, stops here.
static_assert(sizeof(STARTUPINFOW) == platform::kStartupInfoSize, "STARTUPINFOW in a 32-bit image");

namespace {

// Null passes through unchanged, so optional arguments such as an application name can be left
// out.
const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
wchar_t* wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

// ADVAPI32 isn't among the image's imports: it is loaded from the system folder when needed.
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

// Loaded at the first use and kept until the process ends. After a failed load it stays null, so
// the next lookup tries again.
HMODULE g_advapi = nullptr;

// The access a held folder is opened with, whether opened or made: the same for both, so a
// folder made by the launcher is held exactly as one it found. (WRITE_DAC and WRITE_OWNER are
// asked for as they always were, though the launcher no longer sets a descriptor by handle.)
const DWORD kHeldFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC | WRITE_OWNER;

// A composed path (at most 1,023 units) with its NT prefix.
const int kMaxNtPathUnits = 1024 + 8;

// "C:\..." as "\??\C:\...", "\\server\..." as "\??\UNC\server\..."; false for any other form.
bool nt_path(const char16_t* path, wchar_t* out) {
    const wchar_t* text = reinterpret_cast<const wchar_t*>(path);
    bool unc = text[0] == L'\\' && text[1] == L'\\';
    // Each test runs only if the one before it held, so a text of fewer than three units isn't
    // read past its NUL.
    bool drive = text[0] != 0 && text[1] == L':' && text[2] == L'\\';
    // At most 1,023 units get through. The longer prefix has 7 units and replaces one backslash,
    // so the result needs 7 + 1,022 + 1 = 1,030 units of the 1,032 in the buffer.
    if ((!unc && !drive) || lstrlenW(text) >= 1024) return false;
    lstrcpyW(out, unc ? L"\\??\\UNC" : L"\\??\\");
    lstrcatW(out, unc ? text + 1 : text);
    return true;
}

FARPROC advapi(const char* function) {
    if (g_advapi == nullptr) g_advapi = system_library(L"advapi32.dll");
    // Null stands for a missing library as well as a missing function; callers check the pointer
    // before they use it.
    return g_advapi == nullptr ? nullptr : GetProcAddress(g_advapi, function);
}

// The string form of a SID into out (kSidUnits units).
bool sid_text(PSID sid, char16_t* out, uint32_t capacity) {
    // WINAPI has to be part of this type: in a 32-bit image a call with the wrong convention
    // leaves the stack unbalanced.
    typedef BOOL(WINAPI * ConvertSidToStringSidWFn)(PSID, LPWSTR*);
    ConvertSidToStringSidWFn sidToString = (ConvertSidToStringSidWFn)advapi("ConvertSidToStringSidW");
    LPWSTR text = nullptr;
    if (sidToString == nullptr || sid == nullptr || !sidToString(sid, &text)) return false;
    // Strictly less, to leave room for the NUL: 191 units fit a capacity of 192. The system's copy
    // is released either way, and out stays untouched when the text is too long.
    bool fits = static_cast<uint32_t>(lstrlenW(text)) < capacity;
    if (fits) lstrcpyW(wide(out), text);
    LocalFree(text);
    return fits;
}

}  // namespace

namespace platform {

Handle const kInvalidHandle = INVALID_HANDLE_VALUE;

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

static void copy_find_data(const WIN32_FIND_DATAW& data, FindData* found) {
    found->dwFileAttributes = data.dwFileAttributes;
    // Cuts at 259 units and always adds the NUL; MAX_PATH equals the size of cFileName.
    lstrcpynW(wide(found->cFileName), data.cFileName, MAX_PATH);
}

Handle FindFirstFileW(const char16_t* pattern, FindData* found) {
    WIN32_FIND_DATAW data;
    HANDLE search = ::FindFirstFileW(wide(pattern), &data);
    // On failure found keeps its old content. A search that did open must be ended with FindClose,
    // not CloseHandle.
    if (search != INVALID_HANDLE_VALUE) copy_find_data(data, found);
    return search;
}

bool FindNextFileW(Handle search, FindData* found) {
    WIN32_FIND_DATAW data;
    // False means the end of the list or an error; GetLastError() tells them apart.
    if (!::FindNextFileW(search, &data)) return false;
    copy_find_data(data, found);
    return true;
}

bool FindClose(Handle search) { return ::FindClose(search) != FALSE; }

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

Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode, const void* securityAttributes,
                   uint32_t creationDisposition, uint32_t flagsAndAttributes, Handle templateFile) {
    return ::CreateFileW(wide(path), access, shareMode, (LPSECURITY_ATTRIBUTES)securityAttributes, creationDisposition,
                         flagsAndAttributes, templateFile);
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

uint32_t GetFileAttributesW(const char16_t* path) { return ::GetFileAttributesW(wide(path)); }

bool MoveFileExW(const char16_t* existingPath, const char16_t* newPath, uint32_t flags) {
    return ::MoveFileExW(wide(existingPath), wide(newPath), flags) != FALSE;
}

// With no flags the memory isn't zeroed, and a shortage gives null instead of an exception.
void* allocate_buffer(size_t bytes) { return ::HeapAlloc(GetProcessHeap(), 0, bytes); }

void release_buffer(void* block) { ::HeapFree(GetProcessHeap(), 0, block); }

const char16_t* GetCommandLineW() { return reinterpret_cast<const char16_t*>(::GetCommandLineW()); }

bool CreateProcessW(const char16_t* applicationName, char16_t* commandLine, const void* processAttributes,
                    const void* threadAttributes, bool inheritHandles, uint32_t creationFlags, const void* environment,
                    const char16_t* currentDirectory, const StartupInfo* startupInfo,
                    ProcessInformation* processInformation) {
    // Zero fields mean no flags are set, so Windows ignores the window and standard handle
    // settings.
    STARTUPINFOW startup = {};
    startup.cb = startupInfo->cb;
    PROCESS_INFORMATION process = {};
    // Windows may write into the command line while it parses it, so the text must lie in writable
    // memory.
    BOOL ok = ::CreateProcessW(wide(applicationName), wide(commandLine), (LPSECURITY_ATTRIBUTES)processAttributes,
                               (LPSECURITY_ATTRIBUTES)threadAttributes, inheritHandles, creationFlags,
                               const_cast<void*>(environment), wide(currentDirectory), &startup, &process);
    // After a failure these are still null and zero, so there is nothing to close; after a success
    // the caller owns both handles.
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
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    // kernel32 is loaded in every Windows process, so looking it up needs no load and no release.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    SetDefaultDllDirectoriesFn function =
        kernel == nullptr ? nullptr : (SetDefaultDllDirectoriesFn)GetProcAddress(kernel, "SetDefaultDllDirectories");
    if (function == nullptr) {
        // Without the function, at least keep the current folder out of the search.
        SetDllDirectoryW(L"");
        // False although the fallback was applied: the caller learns that the search isn't limited
        // to the requested folders.
        return false;
    }
    // Affects libraries loaded from now on, not those already in the process, so it belongs before
    // other loads.
    return function(directoryFlags) != FALSE;
}

// Backup semantics are what let CreateFileW open a directory at all. A link at the path is opened
// itself rather than refused, so the caller must check the handle's attributes for the reparse
// bit.
Handle open_folder_no_follow(const char16_t* path) {
    // No FILE_SHARE_DELETE: while the handle is open, nobody can rename or replace the folder.
    return ::CreateFileW(wide(path), kHeldFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Asks for attributes only and shares everything, so it holds nothing in place; the handle serves
// to learn the resolved path through read_final_path.
Handle open_folder_following_links(const char16_t* path) {
    return ::CreateFileW(wide(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// DELETE is needed by delete_open_name and FILE_WRITE_ATTRIBUTES by set_open_file_attributes.
// Asking for DELETE also makes the open fail while someone else holds the file without sharing
// deletion.
Handle open_name_no_follow(const char16_t* path) {
    // No FILE_SHARE_DELETE: while the handle is open, nobody else can rename or delete the name.
    return ::CreateFileW(wide(path), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

uint32_t read_final_path(Handle handle, char16_t* out, uint32_t capacity) {
    DWORD units = ::GetFinalPathNameByHandleW(handle, wide(out), capacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // Success gives the length without the NUL, a buffer that is too small the size with it. For a
    // capacity of 260, a path of 259 units returns 259, one of 260 units reports 261 and becomes
    // 0.
    return units < capacity ? units : 0;
}

bool read_file_facts(Handle handle, FileFacts* facts) {
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(handle, &information)) return false;
    facts->attributes = information.dwFileAttributes;
    // Above 1, the same file can be reached under other names too, so a change to its content or
    // attributes shows there as well.
    facts->linkCount = information.nNumberOfLinks;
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
    typedef BOOL(WINAPI * OpenProcessTokenFn)(HANDLE, DWORD, PHANDLE);
    typedef BOOL(WINAPI * GetTokenInformationFn)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
    OpenProcessTokenFn openToken = (OpenProcessTokenFn)advapi("OpenProcessToken");
    GetTokenInformationFn tokenInformation = (GetTokenInformationFn)advapi("GetTokenInformation");
    if (openToken == nullptr || tokenInformation == nullptr) return false;

    HANDLE token = nullptr;
    if (!openToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    // 512 bytes are ample, as a SID has at most 68, and an array of DWORD is aligned for the
    // structure read from it.
    DWORD user[128];  // TOKEN_USER and the SID behind it
    DWORD size = 0;
    BOOL ok = tokenInformation(token, TokenUser, user, sizeof(user), &size);
    ::CloseHandle(token);
    // The SID pointer leads into user, not into the token, so closing the token first does no
    // harm, but the buffer must live until the text is made.
    return ok && sid_text(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, out, capacity);
}

// A descriptor from SDDL, to be released with LocalFree; nullptr on failure.
static PSECURITY_DESCRIPTOR descriptor_from_sddl(const char16_t* sddl) {
    typedef BOOL(WINAPI * FromSddlFn)(LPCWSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);
    FromSddlFn fromSddl = (FromSddlFn)advapi("ConvertStringSecurityDescriptorToSecurityDescriptorW");
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (fromSddl == nullptr || !fromSddl(wide(sddl), 1 /* SDDL_REVISION_1 */, &descriptor, nullptr)) return nullptr;
    return descriptor;
}

// NtCreateFile makes a directory and opens it in one call, which CreateDirectoryW can't. It takes
// the NT form of a path: "\??\C:\..." or "\??\UNC\server\...".
Handle create_folder_held(const char16_t* path, const char16_t* sddl) {
    typedef LONG(NTAPI * NtCreateFileFn)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                         ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
    typedef ULONG(NTAPI * StatusToErrorFn)(LONG);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    NtCreateFileFn ntCreateFile = ntdll == nullptr ? nullptr : (NtCreateFileFn)GetProcAddress(ntdll, "NtCreateFile");
    StatusToErrorFn statusToError =
        ntdll == nullptr ? nullptr : (StatusToErrorFn)GetProcAddress(ntdll, "RtlNtStatusToDosError");
    // Static, so two threads must not be in this function at once. The name built below points
    // into it until NtCreateFile returns.
    static wchar_t ntPath[kMaxNtPathUnits];
    if (ntCreateFile == nullptr || statusToError == nullptr || !nt_path(path, ntPath)) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        // The error is set by hand because a failed lookup or path check leaves none that fits,
        // and callers read GetLastError().
        return INVALID_HANDLE_VALUE;
    }
    PSECURITY_DESCRIPTOR descriptor = descriptor_from_sddl(sddl);
    if (descriptor == nullptr) return INVALID_HANDLE_VALUE;

    UNICODE_STRING name;
    name.Buffer = ntPath;
    name.Length = static_cast<USHORT>(lstrlenW(ntPath) * sizeof(wchar_t));
    name.MaximumLength = name.Length;
    OBJECT_ATTRIBUTES attributes;
    // The descriptor goes in with the request, so the folder never exists with inherited rights.
    // With no root handle given, the name must be absolute.
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, descriptor);
    IO_STATUS_BLOCK status = {};
    HANDLE folder = INVALID_HANDLE_VALUE;
    const ULONG create = 2;                                      // FILE_CREATE: never an existing one
    const ULONG options = 0x00000001 | 0x00000020 | 0x00200000;  // directory, synchronous, no reparse
    // The synchronous option requires SYNCHRONIZE in the access. Sharing leaves out deletion, as
    // in open_folder_no_follow, which keeps the folder in place while the handle is open.
    LONG result = ntCreateFile(&folder, kHeldFolderAccess | SYNCHRONIZE, &attributes, &status, nullptr,
                               FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, create, options, nullptr, 0);
    LocalFree(descriptor);
    // Negative statuses are warnings and errors. NtCreateFile doesn't set the last error, so the
    // status is translated: a name collision becomes ERROR_ALREADY_EXISTS. This comes after
    // LocalFree, so that call can't overwrite it.
    if (result < 0) {
        ::SetLastError(statusToError(result));
        return INVALID_HANDLE_VALUE;
    }
    return folder;
}

static bool read_aces(PACL dacl, FolderSecurity* security) {
    typedef BOOL(WINAPI * GetAceFn)(PACL, DWORD, LPVOID*);
    GetAceFn getAce = (GetAceFn)advapi("GetAce");
    if (getAce == nullptr) return false;
    security->aceCount = dacl == nullptr ? 0 : dacl->AceCount;
    // With 10 entries aceCount is 10 but only 8 are copied, so readers must limit their loops to
    // kMaxAces and treat a larger count as a partly read list.
    for (uint32_t i = 0; i < security->aceCount && i < kMaxAces; ++i) {
        // Will point into the DACL, which belongs to the descriptor of read_folder_security;
        // whatever is kept must be copied out here.
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!getAce(dacl, i, reinterpret_cast<LPVOID*>(&ace))) return false;
        Ace& out = security->aces[i];
        out.type = ace->Header.AceType;
        out.flags = ace->Header.AceFlags;
        out.mask = ace->Mask;
        // Stays empty for the kinds whose SID isn't read, so a reader must look at type before
        // relying on sid.
        out.sid[0] = 0;
        // Only the allowed and denied kinds keep their SID right behind the mask.
        if ((out.type == ACCESS_ALLOWED_ACE_TYPE || out.type == ACCESS_DENIED_ACE_TYPE) &&
            !sid_text(&ace->SidStart, out.sid, kSidUnits))
            return false;
    }
    return true;
}

bool read_folder_security(Handle handle, FolderSecurity* security) {
    typedef DWORD(WINAPI * GetSecurityInfoFn)(HANDLE, DWORD, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                                              PSECURITY_DESCRIPTOR*);
    typedef BOOL(WINAPI * GetControlFn)(PSECURITY_DESCRIPTOR, PSECURITY_DESCRIPTOR_CONTROL, LPDWORD);
    GetSecurityInfoFn getSecurity = (GetSecurityInfoFn)advapi("GetSecurityInfo");
    GetControlFn getControl = (GetControlFn)advapi("GetSecurityDescriptorControl");
    if (getSecurity == nullptr || getControl == nullptr) return false;

    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD fileObject = 1;  // SE_FILE_OBJECT
    // The handle needs READ_CONTROL, which kHeldFolderAccess includes and
    // open_folder_following_links doesn't ask for. Owner and DACL point into the descriptor, so
    // only that one is released.
    if (getSecurity(handle, fileObject, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                    nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // Must finish before LocalFree, since both helpers read from the descriptor. A failure on the
    // way leaves security partly filled, so its content counts only when the result is true.
    bool ok = getControl(descriptor, &control, &revision) && sid_text(owner, security->ownerSid, kSidUnits) &&
              read_aces(dacl, security);
    // A protected DACL takes no entries from the parent folder. If the control bits couldn't be
    // read, control is still 0 and this is false.
    security->daclProtected = (control & SE_DACL_PROTECTED) != 0;
    LocalFree(descriptor);
    return ok;
}

}  // namespace platform
