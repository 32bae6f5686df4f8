// The operations the launcher calls on the system, over portable types.
//
// The Windows functions keep their Windows names and contracts. The few operations that are the
// launcher's own, each made of one or more Windows calls, have names in the launcher's own style
// (open_folder_in), so that none can be mistaken for a Windows function.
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

// INVALID_HANDLE_VALUE, the failure value of CreateFileW and of every open here.
extern Handle const kInvalidHandle;

// The one field of SYSTEM_INFO the launcher reads.
struct SystemInfo {
    uint16_t wProcessorArchitecture;
};

const uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;

// STARTUPINFOW: the launcher sets cb and leaves every other field zero; and, where not zero, the
// mitigation policy the child is created with (PROC_THREAD_ATTRIBUTE_MITIGATION_POLICY in a
// STARTUPINFOEXW, EXTENDED_STARTUPINFO_PRESENT). A system that knows no such policy (before
// Windows 10) starts the child without it.
struct StartupInfo {
    uint32_t cb;
    uint64_t mitigationPolicy;
};
// PROCESS_CREATION_MITIGATION_POLICY_IMAGE_LOAD_NO_REMOTE_ALWAYS_ON: no image from a remote
// device (a UNC share); _NO_LOW_LABEL_ALWAYS_ON: no image with a Low mandatory label (written at
// low integrity). Windows 10 and later (PROCESS_MITIGATION_IMAGE_LOAD_POLICY).
const uint64_t IMAGE_LOAD_NO_REMOTE_ALWAYS_ON = 1ull << 52;
const uint64_t IMAGE_LOAD_NO_LOW_LABEL_ALWAYS_ON = 1ull << 56;
const uint32_t kStartupInfoSize = 68;  // sizeof(STARTUPINFOW) in a 32-bit image

struct ProcessInformation {
    Handle hProcess;
    Handle hThread;
    uint32_t dwProcessId;
    uint32_t dwThreadId;
};

const uintptr_t RT_RCDATA = 10;
const uint32_t MB_ICONERROR = 0x10;
const uint32_t MB_ICONWARNING = 0x30;

const uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
const uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
const uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
const uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
const uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

const uint32_t LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;

const uint32_t ERROR_FILE_NOT_FOUND = 2;
const uint32_t ERROR_PATH_NOT_FOUND = 3;
const uint32_t ERROR_NO_MORE_FILES = 18;
const uint32_t ERROR_FILE_EXISTS = 80;
const uint32_t ERROR_DIRECTORY = 267;  // a file where a folder was asked for
const uint32_t ERROR_ALREADY_EXISTS = 183;

// The longest name a folder's entry holds, in units (NTFS's and FAT's long names alike): the one
// bound of every buffer that holds an entry's name, here and in platform_win32.cpp.
const uint32_t kMaxEntryNameUnits = 255;

// One name of a folder's listing (FILE_ID_BOTH_DIR_INFORMATION): the fields the launcher reads.
// "." and ".." are listed too.
struct FolderEntry {
    uint32_t attributes;
    char16_t name[kMaxEntryNameUnits + 1];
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

// Resolves, once, every function the image binds at run time rather than importing it (the
// binding table of platform_win32.cpp, beside the image's import facts). False when one the
// launcher needs is missing; the optional ones, newer than the oldest system the image runs on,
// are done without.
bool bind_system_functions();

// Processor and folders.
void GetNativeSystemInfo(SystemInfo* info);
uint32_t GetTempPathW(uint32_t length, char16_t* buffer);
uint32_t GetLastError();

// Resources of the launcher's own image (module: none).
ResourceHandle FindResourceW(const void* module, const char16_t* name, uintptr_t type);
const uint8_t* LoadResource(const void* module, ResourceHandle resource);
uint32_t SizeofResource(const void* module, ResourceHandle resource);

// Files.
bool WriteFile(Handle file, const void* buffer, uint32_t length, uint32_t* written, void* overlapped);
bool CloseHandle(Handle handle);

// The one large buffer of a run, from the process heap: nullptr when there isn't room.
void* allocate_buffer(size_t bytes);
void release_buffer(void* block);

// Command line and process.
const char16_t* GetCommandLineW();
uint32_t GetCurrentProcessId();
uint32_t GetTickCount();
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

// Hardening of an elevated process: SetDefaultDllDirectories(directoryFlags), looked up at run
// time, since Windows 6.0 without its update lacks it; and SetDllDirectoryW(""), which keeps the
// current folder out of the search, this process's and (documented for every Win32 process
// that isn't packaged or protected) that of the processes it starts. False where
// SetDefaultDllDirectories is missing or fails.
bool restrict_library_search(uint32_t directoryFlags);

// Opens a directory the way a path names it, links followed, to list it and to learn where it
// really is; without delete sharing, so that nobody can rename or delete it while the handle is
// open. (A folder above it can still be renamed under Wine, not on Windows.)
Handle open_folder_following_links(const char16_t* path);
// Opens a file the way a path names it (a drive's path of at most 1,023 units), links followed,
// for reading, sharing only reading: while the handle is open nobody can write, rename or delete
// it. To check what a start by that path will run. Never waits on an oplock: where one would have
// to be broken first, it fails (ERROR_SHARING_VIOLATION).
Handle open_file_following_links(const char16_t* path);

// Everything else is done by name inside a held folder (NtCreateFile and NtOpenFile with the
// folder as RootDirectory, one name without a backslash), never by a path: what a check saw
// through a handle is what the next call acts on, whatever happens to the paths meanwhile.
// Each open asks for no reparse point to be followed (FILE_OPEN_REPARSE_POINT) and shares reading
// and writing only, so that nobody else can rename or delete the name while it is open. No open
// waits on an oplock (FILE_COMPLETE_IF_OPLOCKED): where one would have to be broken first, the
// open fails (ERROR_SHARING_VIOLATION) and the name is left for a later run. A file
// system that can't tell a link (Wine's Unix links) opens what the link leads to (read_final_path
// tells), and a dangling one as nothing. kInvalidHandle when it fails; GetLastError() then tells
// ERROR_FILE_NOT_FOUND when nothing is at the name.
//
// A directory, to list, check, rename and delete it: DELETE, FILE_LIST_DIRECTORY,
// FILE_READ_ATTRIBUTES and READ_CONTROL, nothing more.
Handle open_folder_in(Handle folder, const char16_t* name);
// Whatever is at the name (a file, a folder, a link as itself), to delete it and change its
// attributes.
Handle open_name_in(Handle folder, const char16_t* name);
// Whatever is at the name, opened for DELETE and FILE_READ_ATTRIBUTES alone, which a folder's
// FILE_DELETE_CHILD and FILE_LIST_DIRECTORY grant whatever the name's own list says: to set aside
// a name whose list shuts Administrators out.
Handle open_name_to_set_aside_in(Handle folder, const char16_t* name);
// Creates a directory that carries the descriptor (SDDL) from its first moment and returns it
// open as open_folder_in opens one: in one step, so nobody else ever had it open. Never over
// anything at the name (a dangling link included): GetLastError() then tells ERROR_ALREADY_EXISTS.
Handle create_folder_in(Handle folder, const char16_t* name, const char16_t* sddl);
// Creates a new file for writing, sharing nothing; never over anything at the name
// (ERROR_ALREADY_EXISTS), so nothing is written through a link or into a file of someone else's.
Handle create_file_in(Handle folder, const char16_t* name);
// Renames the open item (from open_folder_in or open_name_in) to newName inside folder
// (NtSetInformationFile, FileRenameInformation, RootDirectory = folder); never over an existing
// name. Windows refuses to rename a folder while anything below it is open.
bool rename_in(Handle item, Handle folder, const char16_t* newName);

// The path of an open file as the system resolved it, links followed ("\\?\C:\..." or
// "\\?\UNC\server\..."; GetFinalPathNameByHandleW, normalized, DOS volume names). The units
// written without the NUL; 0 on failure or when it doesn't fit capacity.
uint32_t read_final_path(Handle handle, char16_t* out, uint32_t capacity);
// The same path with the volume's device name ("\Device\HarddiskVolume3\..."), which no drive
// letter or other name of the caller's can re-point (GetFinalPathNameByHandleW, normalized,
// VOLUME_NAME_NT). Units as read_final_path.
uint32_t read_device_path(Handle handle, char16_t* out, uint32_t capacity);
// The path of the file a process was created from, in the form of read_device_path: the file the
// system opened for its image (QueryFullProcessImageNameW, PROCESS_NAME_NATIVE). Units as
// read_final_path.
uint32_t read_process_image_path(Handle process, char16_t* out, uint32_t capacity);
// Reads an open folder's owner and access list.
bool read_folder_security(Handle handle, FolderSecurity* security);

// What an open file or folder is (GetFileInformationByHandle): its attributes, how many names
// (hard links) the file has, and which file it is (volume and file index: the same for every
// handle on it, wherever its path leads).
struct FileFacts {
    uint32_t attributes;
    uint32_t linkCount;
    uint32_t volume;
    uint64_t index;
};
bool read_file_facts(Handle handle, FileFacts* facts);
// Marks the open name (from open_name_in or open_folder_in) for deletion: at once where the system can
// (POSIX semantics), otherwise at the handle's last close. ignoreReadOnly deletes a read-only
// file's name without changing the file's attributes, which only newer systems can; false there
// and wherever the deletion is refused. Success says the deletion was asked for, not that the
// name is gone: some file systems drop a failure at close.
bool delete_open_name(Handle handle, bool ignoreReadOnly);
// Sets the attributes of the open file: they belong to the file, so to every name it has.
bool set_open_file_attributes(Handle handle, uint32_t attributes);
// The string form (S-1-5-...) of the process token's user SID, written to out (capacity in units).
bool read_user_sid(char16_t* out, uint32_t capacity);

// --- Listing by a name mask, and the tool's start in two steps ----------------------------------

// A scan of one held folder's names, many entries a query. NtQueryDirectoryFile keeps the name
// mask of a handle's first query for every later query on that handle (Windows ignores a later
// mask, a restart included; Wine keeps the first query's listing), so each scan lists through a
// handle of its own, opened on the held folder itself (relative to it, an empty name: the same
// folder, wherever its path leads), and gives its mask to that handle's first query only.
const uint32_t kFolderScanBytes = 64 * 1024;  // one query's buffer
const uint32_t kMaxMaskUnits = 255;           // a mask is a folder entry's name at most
struct FolderScan {
    Handle listing;                    // the scan's own handle on the folder
    uint8_t* buffer;                   // kFolderScanBytes from the process heap
    uint32_t next;                     // where the next entry starts in buffer
    uint32_t filled;                   // what the last query wrote there
    bool queried;                      // the first query (the one with the mask) was made
    bool ended;                        // the folder said there are no more
    char16_t mask[kMaxMaskUnits + 1];  // "" for every name
};
// Starts a scan of the names in folder that match mask, as NtQueryDirectoryFile matches a
// FileName expression (* and ?, case ignored; where the volume keeps 8.3 short names, a name
// whose short name matches is listed too, so the caller checks the long name itself). nullptr:
// every name, "." and ".." among them. False when the folder can't be opened to list, the mask is
// longer than kMaxMaskUnits or there isn't room for the buffer; nothing is then left to close.
bool open_folder_scan(Handle folder, const char16_t* mask, FolderScan* scan);
// The scan's next name: from the buffer, queried for anew (up to kFolderScanBytes of entries) when
// it has none left. False at the end (GetLastError() tells ERROR_NO_MORE_FILES) or when the
// listing fails.
bool read_scan_entry(FolderScan* scan, FolderEntry* entry);
void close_folder_scan(FolderScan* scan);

// The start of the tool in two steps: created with CREATE_SUSPENDED, its first thread doesn't
// run (nor does the loader load a library) until ResumeThread; TerminateProcess ends it before it
// ran a single instruction of its own.
const uint32_t CREATE_SUSPENDED = 0x00000004;
const uint32_t kResumeFailed = 0xFFFFFFFF;  // ResumeThread's failure value
const uint32_t WAIT_OBJECT_0 = 0;
uint32_t ResumeThread(Handle thread);
bool TerminateProcess(Handle process, uint32_t exitCode);
uint32_t WaitForSingleObject(Handle object, uint32_t milliseconds);

// read_file_facts without the volume's serial, which GetFileInformationByHandle queries anew on
// every call (under Wine a round trip to its mount manager): for a handle known to be on the
// volume whose serial the caller read once, an item opened relative to a held folder on it with
// no link followed. facts->volume is set to volume.
bool read_facts_on_volume(Handle handle, uint32_t volume, FileFacts* facts);

// What the volume an open file lies on is (NtQueryVolumeInformationFile): its file system's
// flags (FileFsAttributeInformation) and its device (FileFsDeviceInformation, [MS-FSCC] 2.5.1
// and 2.5.10).
struct VolumeFacts {
    uint32_t fileSystemFlags;
    uint32_t deviceType;
    uint32_t deviceCharacteristics;
};
const uint32_t FILE_PERSISTENT_ACLS = 0x00000008;
// A local volume is on a disk ([MS-FSCC] 2.5.10); Wine reports its drives as a disk file system.
const uint32_t FILE_DEVICE_DISK = 0x00000007;
const uint32_t FILE_DEVICE_DISK_FILE_SYSTEM = 0x00000008;
const uint32_t FILE_DEVICE_NETWORK_FILE_SYSTEM = 0x00000014;
const uint32_t FILE_DEVICE_VIRTUAL_DISK = 0x00000024;
const uint32_t FILE_REMOTE_DEVICE = 0x00000010;
bool read_volume_facts(Handle handle, VolumeFacts* facts);

// What is at a path, links followed (read_file_facts of a handle opened for its attributes alone,
// sharing everything, closed again): to learn which volume each folder of a path lies on.
bool read_path_facts(const char16_t* path, FileFacts* facts);

// Whether the launcher runs under Wine: ntdll, which the system maps into every process before
// any of its code runs and which no user can replace, exports wine_get_version there alone.
bool runs_under_wine();

}  // namespace platform
