// The Windows operations the launcher calls, under their Windows names, over portable types.
//
// The launcher's logic calls nothing else that touches the system. Two implementations exist:
// platform_win32.cpp (compiled only into the Windows image) and a recording test double
// (tests/double/, linked only into the host tests). Every text is UTF-16 (char16_t), so the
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
const uint32_t CREATE_NEW = 1;
const uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
const uintptr_t RT_RCDATA = 10;
const uint32_t MB_ICONERROR = 0x10;
const uint32_t MB_ICONWARNING = 0x30;

const uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
const uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
const uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
const uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
const uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

const uint32_t LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;

const uint32_t ERROR_FILE_EXISTS = 80;
const uint32_t ERROR_ALREADY_EXISTS = 183;

// WIN32_FIND_DATAW: the fields the launcher reads.
struct FindData {
    uint32_t dwFileAttributes;
    char16_t cFileName[260];
};

// A folder's owner and access list, read back by handle. SIDs in their string form (S-1-5-...).
const uint32_t kSidUnits = 192;
const uint32_t kMaxAces = 8;
const uint8_t ACCESS_ALLOWED_ACE_TYPE = 0;
const uint8_t OBJECT_INHERIT_ACE = 0x01;
const uint8_t CONTAINER_INHERIT_ACE = 0x02;

struct Ace {
    uint8_t type;
    uint8_t flags;
    uint32_t mask;
    char16_t sid[kSidUnits];
};

struct FolderSecurity {
    char16_t ownerSid[kSidUnits];
    bool daclProtected;
    uint32_t aceCount;  // all the DACL holds; only the first kMaxAces are in aces
    Ace aces[kMaxAces];
};

// Processor and folders.
void GetNativeSystemInfo(SystemInfo* info);
uint32_t GetTempPathW(uint32_t length, char16_t* buffer);
bool RemoveDirectoryW(const char16_t* path);
uint32_t GetLastError();

// Folder listing: pattern is a folder path, a backslash and a name pattern ("*", "*.exe").
// kInvalidHandle when nothing matches or the folder can't be read.
Handle FindFirstFileW(const char16_t* pattern, FindData* found);
bool FindNextFileW(Handle search, FindData* found);
bool FindClose(Handle search);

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
bool SetFileAttributesW(const char16_t* path, uint32_t attributes);

// The heap: the one large buffer of a run.
void* HeapAlloc(size_t bytes);
void HeapFree(void* block);

// Command line and process.
const char16_t* GetCommandLineW();
bool CreateProcessW(const char16_t* applicationName, char16_t* commandLine, const void* processAttributes,
                    const void* threadAttributes, bool inheritHandles, uint32_t creationFlags, const void* environment,
                    const char16_t* currentDirectory, const StartupInfo* startupInfo,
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
// renamed or deleted while the handle is open (nor can a folder above it be renamed then).
// kInvalidHandle when it can't be opened.
Handle OpenDirectoryNoFollow(const char16_t* path);
// Opens a directory the way a path names it, links followed: to learn where it really is.
Handle OpenDirectoryFollowingLinks(const char16_t* path);
// The path of an open file as Windows resolved it, links followed (VOLUME_NAME_DOS: "\\?\C:\..."
// or "\\?\UNC\server\..."). The units written without the NUL; 0 on failure or when it
// doesn't fit capacity.
uint32_t GetFinalPathNameByHandleW(Handle handle, char16_t* out, uint32_t capacity);
// Creates a directory that carries the descriptor (SDDL) from its first moment and returns it
// open, held as OpenDirectoryNoFollow holds a folder: in one step, so nobody else ever had it
// open or could swap it in between. kInvalidHandle when it can't be created; GetLastError() then
// tells ERROR_ALREADY_EXISTS.
Handle CreateDirectoryHeld(const char16_t* path, const char16_t* sddl);
// Reads an open folder's owner and access list.
bool GetFolderSecurity(Handle handle, FolderSecurity* security);
// The attributes of an open file or directory (GetFileInformationByHandle), or
// INVALID_FILE_ATTRIBUTES.
uint32_t GetFileAttributesByHandle(Handle handle);
// The string form (S-1-5-...) of the process token's user SID, written to out (capacity in units).
bool GetTokenUserSidString(char16_t* out, uint32_t capacity);

}  // namespace platform
