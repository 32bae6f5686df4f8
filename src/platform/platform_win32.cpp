// The platform layer over the real Windows API. Compiled only into the Windows image.
// platform.h first: its constants bear the Windows names that windows.h defines as macros.
#include "platform.h"

#include <windows.h>
#include <shellapi.h>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");
static_assert(sizeof(STARTUPINFOW) == platform::kStartupInfoSize, "STARTUPINFOW in a 32-bit image");

namespace {

const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
wchar_t* wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

// ADVAPI32 isn't among the image's imports: it is loaded from the system folder when needed.
HMODULE system_library(const wchar_t* name) {
    wchar_t path[MAX_PATH + 32];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    wsprintfW(path + length, L"\\%s", name);
    return LoadLibraryW(path);
}

HMODULE g_advapi = nullptr;

FARPROC advapi(const char* function) {
    if (g_advapi == nullptr) g_advapi = system_library(L"advapi32.dll");
    return g_advapi == nullptr ? nullptr : GetProcAddress(g_advapi, function);
}

}  // namespace

namespace platform {

Handle const kInvalidHandle = INVALID_HANDLE_VALUE;

void GetNativeSystemInfo(SystemInfo* info) {
    SYSTEM_INFO system = {};
    ::GetNativeSystemInfo(&system);
    info->wProcessorArchitecture = system.wProcessorArchitecture;
}

uint32_t GetTempPathW(uint32_t length, char16_t* buffer) { return ::GetTempPathW(length, wide(buffer)); }

bool CreateDirectoryW(const char16_t* path, const void* securityAttributes) {
    return ::CreateDirectoryW(wide(path), (LPSECURITY_ATTRIBUTES)securityAttributes) != FALSE;
}

int SHFileOperationW(ShFileOpStruct* operation) {
    SHFILEOPSTRUCTW shell = {};
    shell.hwnd = static_cast<HWND>(operation->hwnd);
    shell.wFunc = operation->wFunc;
    shell.pFrom = wide(operation->pFrom);
    shell.pTo = wide(operation->pTo);
    shell.fFlags = operation->fFlags;
    shell.fAnyOperationsAborted = operation->fAnyOperationsAborted;
    shell.hNameMappings = operation->hNameMappings;
    shell.lpszProgressTitle = wide(operation->lpszProgressTitle);
    return ::SHFileOperationW(&shell);
}

ResourceHandle FindResourceW(const void* module, const char16_t* name, uintptr_t type) {
    return ::FindResourceW((HMODULE)module, wide(name), MAKEINTRESOURCEW(type));
}

const uint8_t* LoadResource(const void* module, ResourceHandle resource) {
    return static_cast<const uint8_t*>(::LoadResource((HMODULE)module, static_cast<HRSRC>(resource)));
}

uint32_t SizeofResource(const void* module, ResourceHandle resource) {
    return ::SizeofResource((HMODULE)module, static_cast<HRSRC>(resource));
}

Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode, const void* securityAttributes,
                   uint32_t creationDisposition, uint32_t flagsAndAttributes, Handle templateFile) {
    return ::CreateFileW(wide(path), access, shareMode, (LPSECURITY_ATTRIBUTES)securityAttributes,
                         creationDisposition, flagsAndAttributes, templateFile);
}

bool WriteFile(Handle file, const void* buffer, uint32_t length, uint32_t* written, void* overlapped) {
    DWORD count = 0;
    BOOL ok = ::WriteFile(file, buffer, length, &count, static_cast<LPOVERLAPPED>(overlapped));
    *written = count;
    return ok != FALSE;
}

bool CloseHandle(Handle handle) { return ::CloseHandle(handle) != FALSE; }

uint32_t GetFileAttributesW(const char16_t* path) { return ::GetFileAttributesW(wide(path)); }

bool DeleteFileW(const char16_t* path) { return ::DeleteFileW(wide(path)) != FALSE; }

void* HeapAlloc(size_t bytes) { return ::HeapAlloc(GetProcessHeap(), 0, bytes); }

void HeapFree(void* block) { ::HeapFree(GetProcessHeap(), 0, block); }

const char16_t* GetCommandLineW() { return reinterpret_cast<const char16_t*>(::GetCommandLineW()); }

bool CreateProcessW(const char16_t* applicationName, char16_t* commandLine, const void* processAttributes,
                    const void* threadAttributes, bool inheritHandles, uint32_t creationFlags,
                    const void* environment, const char16_t* currentDirectory, const StartupInfo* startupInfo,
                    ProcessInformation* processInformation) {
    STARTUPINFOW startup = {};
    startup.cb = startupInfo->cb;
    PROCESS_INFORMATION process = {};
    BOOL ok = ::CreateProcessW(wide(applicationName), wide(commandLine), (LPSECURITY_ATTRIBUTES)processAttributes,
                               (LPSECURITY_ATTRIBUTES)threadAttributes, inheritHandles, creationFlags,
                               const_cast<void*>(environment), wide(currentDirectory), &startup, &process);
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
    return ::wsprintfW(wide(out), wide(format), wide(first), wide(second));
}

bool SetDefaultDllDirectories(uint32_t directoryFlags) {
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    SetDefaultDllDirectoriesFn function =
        kernel == nullptr ? nullptr : (SetDefaultDllDirectoriesFn)GetProcAddress(kernel, "SetDefaultDllDirectories");
    if (function == nullptr) {
        // Without the function, at least keep the current folder out of the search.
        SetDllDirectoryW(L"");
        return false;
    }
    return function(directoryFlags) != FALSE;
}

Handle OpenDirectoryNoFollow(const char16_t* path) {
    // No FILE_SHARE_DELETE: while the handle is open, nobody can rename or replace the folder.
    return ::CreateFileW(wide(path), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

uint32_t GetFileAttributesByHandle(Handle handle) {
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(handle, &information)) return INVALID_FILE_ATTRIBUTES;
    return information.dwFileAttributes;
}

bool GetTokenUserSidString(char16_t* out, uint32_t capacity) {
    typedef BOOL(WINAPI * OpenProcessTokenFn)(HANDLE, DWORD, PHANDLE);
    typedef BOOL(WINAPI * GetTokenInformationFn)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
    typedef BOOL(WINAPI * ConvertSidToStringSidWFn)(PSID, LPWSTR*);
    OpenProcessTokenFn openToken = (OpenProcessTokenFn)advapi("OpenProcessToken");
    GetTokenInformationFn tokenInformation = (GetTokenInformationFn)advapi("GetTokenInformation");
    ConvertSidToStringSidWFn sidToString = (ConvertSidToStringSidWFn)advapi("ConvertSidToStringSidW");
    if (openToken == nullptr || tokenInformation == nullptr || sidToString == nullptr) return false;

    HANDLE token = nullptr;
    if (!openToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD user[128];  // TOKEN_USER and the SID behind it
    DWORD size = 0;
    BOOL ok = tokenInformation(token, TokenUser, user, sizeof(user), &size);
    ::CloseHandle(token);
    if (!ok) return false;

    LPWSTR text = nullptr;
    if (!sidToString(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &text)) return false;
    uint32_t length = lstrlenW(text);
    bool fits = length + 1 <= capacity;
    if (fits) lstrcpyW(wide(out), text);
    LocalFree(text);
    return fits;
}

bool SetSecurityFromSddl(Handle handle, const char16_t* sddl) {
    typedef BOOL(WINAPI * FromSddlFn)(LPCWSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);
    typedef BOOL(WINAPI * GetOwnerFn)(PSECURITY_DESCRIPTOR, PSID*, LPBOOL);
    typedef BOOL(WINAPI * GetDaclFn)(PSECURITY_DESCRIPTOR, LPBOOL, PACL*, LPBOOL);
    typedef DWORD(WINAPI * SetSecurityInfoFn)(HANDLE, DWORD, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
    FromSddlFn fromSddl = (FromSddlFn)advapi("ConvertStringSecurityDescriptorToSecurityDescriptorW");
    GetOwnerFn getOwner = (GetOwnerFn)advapi("GetSecurityDescriptorOwner");
    GetDaclFn getDacl = (GetDaclFn)advapi("GetSecurityDescriptorDacl");
    SetSecurityInfoFn setSecurity = (SetSecurityInfoFn)advapi("SetSecurityInfo");
    if (fromSddl == nullptr || getOwner == nullptr || getDacl == nullptr || setSecurity == nullptr) return false;

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!fromSddl(wide(sddl), 1 /* SDDL_REVISION_1 */, &descriptor, nullptr)) return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    bool ok = getOwner(descriptor, &owner, &defaulted) && getDacl(descriptor, &present, &dacl, &defaulted) &&
              present && dacl != nullptr;
    const DWORD fileObject = 1;  // SE_FILE_OBJECT
    if (ok) {
        ok = setSecurity(handle, fileObject,
                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                         owner, nullptr, dacl, nullptr) == ERROR_SUCCESS;
    }
    LocalFree(descriptor);
    return ok;
}

}  // namespace platform
