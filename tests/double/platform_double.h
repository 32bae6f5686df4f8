// A recording test double of the platform layer, for the host tests. It keeps a namespace in
// memory (folders, files, links the system marks and links it doesn't, hard links, names held
// open or delete-pending), records every call and every change it makes, and can be told what to
// return, which call should fail, or what someone else does before a call. Paths are resolved as
// Windows resolves them: a link in a folder part of a path is followed; the last part is followed
// only by the calls that follow links. A handle stays on the name it was opened on (its id)
// wherever that name is moved; Windows' rules for sharing and for renaming a folder with
// anything below it open are kept, and Wine 8's where they differ (Config::wine).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform_double {

// The Windows error codes the double gives beyond those the launcher tells apart (platform.h), by
// Windows' own names (winerror.h).
const uint32_t ERROR_ACCESS_DENIED = 5;
const uint32_t ERROR_INVALID_HANDLE = 6;
const uint32_t ERROR_SHARING_VIOLATION = 32;
const uint32_t ERROR_INVALID_NAME = 123;

struct File {
    std::string bytes;
    uint32_t attributes = 0;  // 0: a plain file
    // Held open elsewhere without sharing: can't be opened, deleted or renamed, nor (on Windows)
    // can a folder above it be renamed.
    bool locked = false;
    // Deleted by someone who keeps it open: the name stays, nothing can open it, be made at it or
    // be renamed onto it.
    bool deletePending = false;
    // A link that is opened as what it leads to even when asked not to follow it, though it is
    // marked at its path: a file system that follows a link whatever it is told (Wine's do so
    // with every link).
    bool opensAsTarget = false;
    // A link. Marked (the reparse flag in its attributes) as Windows shows one; unmarked as Wine
    // shows a Unix link: plain, and opened as what it leads to even when asked not to follow.
    std::optional<std::u16string> linkTarget;
    uint32_t linkCount = 1;                      // the file's names (hard links)
    std::optional<std::u16string> hardLinkTwin;  // its other name, which shares its attributes
    // A deletion reports success and the name stays: Wine's dropped failure at close, or a file
    // held open with delete sharing on Windows (delete-pending).
    bool deletionLeavesName = false;
    // Its list shuts Administrators out: only DELETE and FILE_READ_ATTRIBUTES, which the folder
    // it lies in grants (FILE_DELETE_CHILD, FILE_LIST_DIRECTORY), open it.
    bool deniesAdministrators = false;
    // Someone holds a batch oplock on it: every open of it would wait for the break, so one that
    // doesn't wait (FILE_COMPLETE_IF_OPLOCKED) fails.
    bool oplocked = false;
    std::u16string ownerSid;             // "" : the user running the launcher
    std::optional<std::u16string> sddl;  // the descriptor given to it, if any
    uint64_t id = 0;                     // the name's identity, which handles keep (0: not yet given)
    uint64_t fileIndex = 0;              // the file's (shared by its hard links; 0: its id)
    bool byLauncher = false;             // made by create_folder_in or create_file_in
};

struct MessageBox {
    std::u16string text;
    std::u16string caption;
    uint32_t type;
    bool hasOwner;
};

struct ProcessStart {
    bool hasApplicationName;
    std::u16string commandLine;
    std::u16string startedPath;        // where the command line's program really is, links followed
    std::u16string startedDevicePath;  // the image's path with its volume's device name
    bool startedWhatLauncherWrote = false;
    std::string startedBytes;
    std::optional<std::u16string> startedFolderSddl;  // the descriptor of the folder it lies in
    bool hasProcessAttributes, hasThreadAttributes, inheritHandles;
    uint32_t creationFlags;
    bool hasEnvironment, hasCurrentDirectory;
    uint32_t startupInfoSize;
    uint64_t mitigationPolicy;
    bool processInformationZeroed;
    // Created with CREATE_SUSPENDED: its first thread runs (ran) only once ResumeThread lets it;
    // TerminateProcess ends it (ended), before it ran or after.
    bool suspended = false;
    bool ran = false;
    bool ended = false;
};

// What a platform call did to a name. A rename is two changes in a row: its old name, then its new.
enum class ChangeKind { MadeFolder, MadeFile, RenamedFrom, RenamedTo, Deleted, Written, AttributesSet };
// The words a test's message gives a change: "create", "rename from", "delete" and so on.
const char* words_of(ChangeKind kind);

// One change the platform calls made to the namespace: its kind, the path it was made at, and that
// path within the folder the run held first (its temporary folder), wherever that folder was then
// ("" when outside it). Someone else's actions (outside_rename, native_rename...) are not changes.
struct Change {
    ChangeKind kind;
    std::u16string path;
    std::u16string inHeldTemp;
    bool inLaunchersFolder = false;  // made in a folder create_folder_in made, wherever it was then
};

// What a volume is, as NtQueryVolumeInformationFile tells it, and whether it keeps descriptors.
struct Volume {
    uint32_t serial = 1;
    // FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_PERSISTENT_ACLS: NTFS's, and
    // what Wine reports for every drive.
    uint32_t fileSystemFlags = 0x0000000B;
    uint32_t deviceType = platform::FILE_DEVICE_DISK;
    uint32_t deviceCharacteristics = 0;
    // false: every folder reads back as the user's, whatever was given at its creation (FAT and
    // exFAT, which report no FILE_PERSISTENT_ACLS; and Wine, which reports it on every drive).
    bool keepsDescriptors = true;
    // false: a folder made with a descriptor reads back as the user's (a file system, or a filter
    // driver over it, that drops what a folder is given and keeps what it has).
    bool keepsGivenDescriptors = true;
};
// A FAT or exFAT volume (a USB stick, many RAM disks): no access lists, and it says so.
Volume fat_volume(uint32_t serial);

struct Config {
    uint16_t nativeArchitecture = 0;
    std::u16string tempPath = u"C:\\Users\\u\\AppData\\Local\\Temp\\";
    std::optional<uint32_t> tempPathResult;  // what GetTempPathW returns, if not the length
    std::optional<std::u16string> commandLine = u"\"C:\\Downloads\\start.exe\"";
    std::map<std::u16string, std::string> resources;  // by upper-case name
    bool loadResourceFails = false;
    bool heapAllocFails = false;
    bool createProcessFails = false;
    bool setDllDirectoriesMissing = false;
    bool systemFunctionMissing = false;  // one the launcher needs, of those bound at run time
    std::u16string userSid = u"S-1-5-21-1-2-3-1001";
    bool securityFails = false;
    // Volumes by the folder each is mounted at ("C:", "\\server\share", or a folder of another
    // volume): a path lies on the volume of its longest mount. Windows' rule that a folder with
    // something open below it can't be renamed holds within one volume only: a mount point's
    // folder is renamed whatever is open on the volume mounted there.
    std::map<std::u16string, Volume> volumes = {{u"C:", Volume()}};
    // Drive letters the caller's own device names re-point ("C:" to "C:\Users\u\fake", as a
    // user's DosDevices entry or a subst would): a path given by the caller passes through them;
    // a link's target and a handle's final path don't.
    std::map<std::u16string, std::u16string> drives;
    // A folder that someone else makes right before create_folder_in would.
    std::optional<std::u16string> madeFirstByUser;
    std::optional<uint32_t> shortWriteBy;  // every WriteFile writes this many bytes fewer
    bool writeFails = false;
    bool closeFails = false;
    // A system before Windows 10 1809: a read-only file's name can't be deleted as a name alone.
    bool noReadOnlyNameDeletion = false;
    // 1-based: the N-th platform call of the run returns its failure value. 0: none fails.
    unsigned failCall = 0;
    // Wine 8's file system where it differs from Windows: every link is opened as what it leads
    // to (a dangling one as nothing, and left out of listings); a folder is renamed with things
    // open below it; a rename or deletion through a handle acts by the path the handle was opened
    // at, on whatever is there now (and reports success where nothing is), and a final path is
    // the path at the open. Wine keeps no descriptors on any volume (though it reports
    // FILE_PERSISTENT_ACLS), and its ntdll exports wine_get_version.
    bool wine = false;
    // Whether the volume gives names that aren't 8.3 names a short name (NTFS where 8.3 names are
    // made, as on most system volumes; Wine always), which a listing's mask is matched against
    // too: "scan.executive" is SCAN~1.EXE there.
    bool shortNames = true;
    // Someone else's action right before the N-th platform call (N given, 1-based).
    std::function<void(size_t)> beforeCall;
    uint32_t tickCount = 1000;
};

struct State {
    Config config;
    std::map<std::u16string, File> files;  // files, folders and links by full path
    std::vector<std::string> calls;        // operation names, in call order
    std::vector<MessageBox> boxes;
    // The tools that ran: started, or resumed once created suspended.
    std::vector<ProcessStart> processes;
    // Every process created, suspended or not, as it is now.
    std::vector<ProcessStart> created;
    // Every create_file_in call's path, whether or not it made the file: a record of calls.
    std::vector<std::u16string> fileCreations;
    std::vector<Change> changes;    // the run's one journal: every change, in order
    std::u16string heldTemp;        // where the run's first open_folder_following_links led
    uint64_t heldTempId = 0;        // and the name it held
    unsigned attributeChanges = 0;  // set_open_file_attributes that changed something
    // Loaded resources are copied to blocks of exactly their size, so that a sanitizer catches a
    // read past a resource's end.
    std::vector<std::unique_ptr<uint8_t[]>> loadedResources;
    unsigned heapAllocations = 0, heapReleases = 0, openHandles = 0;
    uint32_t lastError = 0;
    bool failedOnPurpose = false;  // the failCall-th call was made and failed
};

// Read from the journal (State::changes), in order: the paths of folders and files the run made,
// of names it deleted, and its renames as (from, to).
std::vector<std::u16string> made_folders();
std::vector<std::u16string> created_files();
std::vector<std::u16string> removed_paths();
std::vector<std::pair<std::u16string, std::u16string>> renames();

// The double's state; reset() before each test. The default temporary directory exists.
State& state();
void reset();
// Sets the temporary directory path and, when it ends in a backslash, makes that folder.
void use_temp_path(const std::u16string& path);

// Listing: open_folder_scan opens a handle of its own on the folder; read_scan_entry is counted
// as a call only where it queries the folder (a 64 KiB buffer's worth of entries, each as large
// as FILE_ID_BOTH_DIR_INFORMATION with its name), since nothing the folder does can show between
// the entries of one buffer. The mask is the one given to the handle's first query. Windows:
// each query lists, from the folder as it is then, the names after the last one listed (in the
// order of their upper-case forms, "." and ".." first). Wine: the first query reads every
// matching name, and later ones give what that read found.

// Whether a name matches a listing's mask as NtQueryDirectoryFile matches one: * and ?, case
// ignored; the 8.3 short name too where the volume has them (Config::shortNames).
bool matches_mask(const std::u16string& name, const std::u16string& mask);
// The short name the double gives a name that isn't an 8.3 name ("" for one that is).
std::u16string short_name_of(const std::u16string& name);

// Test helpers.
void add_resource(const std::u16string& upperCaseName, const std::string& bytes);
// A folder, made by the user unless ownerSid says otherwise.
void add_folder(const std::u16string& path, uint32_t extraAttributes = 0);
void add_file(const std::u16string& path, const std::string& bytes = "");
// A link at path to target; a folder link when toFolder. Unmarked: as Wine shows a Unix link.
void add_link(const std::u16string& path, const std::u16string& target, bool toFolder, bool marked = true);
// A second name for the file at existing, sharing its attributes.
void add_hard_link(const std::u16string& path, const std::u16string& existing);
bool has_file(const std::u16string& path);

// Someone else's actions, by the rules a program without elevation meets: false, and nothing
// changed, where the system refuses it (the name is held open, a folder below is open on Windows,
// the target is taken, a folder isn't empty).
bool outside_rename(const std::u16string& from, const std::u16string& to);
bool outside_delete(const std::u16string& path);
// A native program's rename under Wine: Linux's rename(), which no Windows handle or sharing
// mode stops. False only when from is missing or to is taken.
bool native_rename(const std::u16string& from, const std::u16string& to);
// Whether a handle of the run is open on the name at path or below it.
bool is_held(const std::u16string& path);
std::string file_bytes(const std::u16string& path);
std::u16string staging_folder();
std::u16string u16(const std::string& ascii);  // the default temp path followed by the folder name

}  // namespace platform_double
