// The Windows operations the launcher calls, under their Windows names, over portable types.
//
// The launcher's logic calls nothing else that touches the system. Two implementations exist:
// platform_win32.cpp (compiled only into the Windows image) and platform_double.cpp (a recording
// test double, linked only into the host unit tests). Every text is UTF-16 (char16_t), so the
// logic never meets wchar_t, which has 32 bits on Linux.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace platform {

typedef void* Handle;
typedef void* ResourceHandle;

// INVALID_HANDLE_VALUE, the failure value of CreateFileW.
extern Handle const kInvalidHandle;

// The one field of SYSTEM_INFO the launcher reads.
struct SystemInfo {
    uint16_t wProcessorArchitecture;
};

const uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;

// SHFILEOPSTRUCTW, field for field.
struct ShFileOpStruct {
    void* hwnd;
    uint32_t wFunc;
    const char16_t* pFrom;
    const char16_t* pTo;
    uint16_t fFlags;
    int fAnyOperationsAborted;
    void* hNameMappings;
    const char16_t* lpszProgressTitle;
};

const uint32_t FO_DELETE = 3;
const uint16_t FOF_NO_UI = 0x0614;  // FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI

// STARTUPINFOW: the launcher sets cb and leaves every other field zero.
struct StartupInfo {
    uint32_t cb;
};
const uint32_t kStartupInfoSize = 68;  // sizeof(STARTUPINFOW) in a 32-bit image

struct ProcessInformation {
    Handle hProcess;
    Handle hThread;
    uint32_t dwProcessId;
    uint32_t dwThreadId;
};

const uint32_t GENERIC_WRITE = 0x40000000;
const uint32_t CREATE_ALWAYS = 2;
const uintptr_t RT_RCDATA = 10;
const uint32_t MB_ICONERROR = 0x10;
const uint32_t MB_ICONWARNING = 0x30;

const uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
const uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
const uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

const uint32_t LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;

// Processor and folders.
void GetNativeSystemInfo(SystemInfo* info);
uint32_t GetTempPathW(uint32_t length, char16_t* buffer);
bool CreateDirectoryW(const char16_t* path, const void* securityAttributes);
int SHFileOperationW(ShFileOpStruct* operation);

// Resources of the launcher's own image (module: none).
ResourceHandle FindResourceW(const void* module, const char16_t* name, uintptr_t type);
const uint8_t* LoadResource(const void* module, ResourceHandle resource);
uint32_t SizeofResource(const void* module, ResourceHandle resource);

// Files.
Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode, const void* securityAttributes,
                   uint32_t creationDisposition, uint32_t flagsAndAttributes, Handle templateFile);
bool WriteFile(Handle file, const void* buffer, uint32_t length, uint32_t* written, void* overlapped);
bool CloseHandle(Handle handle);
uint32_t GetFileAttributesW(const char16_t* path);
bool DeleteFileW(const char16_t* path);

// The heap: the one large buffer of a run.
void* HeapAlloc(size_t bytes);
void HeapFree(void* block);

// Command line and process.
const char16_t* GetCommandLineW();
bool CreateProcessW(const char16_t* applicationName, char16_t* commandLine, const void* processAttributes,
                    const void* threadAttributes, bool inheritHandles, uint32_t creationFlags,
                    const void* environment, const char16_t* currentDirectory, const StartupInfo* startupInfo,
                    ProcessInformation* processInformation);

// User interface and text.
int MessageBoxW(void* owner, const char16_t* text, const char16_t* caption, uint32_t type);

// Composes "%s%s", "%s\%s" or the child command line's form from two texts into out, which holds
// at least 1,024 units. Output is cut at 1,023 units plus the NUL; returns the units written
// without the NUL.
int wsprintfW(char16_t* out, const char16_t* format, const char16_t* first, const char16_t* second);

// Hardening of an elevated process. SetDefaultDllDirectories is looked up at run time, since
// Windows 6.0 without its update lacks it; returns false where it is missing or fails.
bool SetDefaultDllDirectories(uint32_t directoryFlags);

// Opens a directory without following a reparse point at its path, and keeps it from being
// renamed or deleted while the handle is open. kInvalidHandle when it can't be opened.
Handle OpenDirectoryNoFollow(const char16_t* path);
// The attributes of an open file or directory (GetFileInformationByHandle), or
// INVALID_FILE_ATTRIBUTES.
uint32_t GetFileAttributesByHandle(Handle handle);
// The string form (S-1-5-...) of the process token's user SID, written to out (capacity in units).
bool GetTokenUserSidString(char16_t* out, uint32_t capacity);
// Applies a security descriptor, given in SDDL, to an open handle: owner and protected DACL.
bool SetSecurityFromSddl(Handle handle, const char16_t* sddl);

}  // namespace platform
