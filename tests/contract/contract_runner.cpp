// The contract's runner: plain functions over fixed buffers, so that the Windows program links
// it with platform_win32.cpp and nothing else of the launcher's.
#include "contract/contract_runner.h"

#include "platform/platform.h"

namespace contract {
namespace {

// Size of the path buffers in units, terminator included. expand_name writes without a bound, so
// this must stay above the longest name in the table plus one: "<256 a>" needs 257.
const size_t kPathUnits = 1024;
// put_listing stops at this many entries without saying so in the outcome, so a row must never put
// more names in one folder.
const size_t kMaxListed = 24;
// keep drops a handle beyond this number without a word, and it would then stay open. A row needs
// at most seven: its folder, up to four holds and two opens of the operation.
const size_t kMaxKept = 8;
// The SID of the built-in Administrators group in string form, the same group that BA names in the
// descriptor below.
const char16_t kAdministrators[] = u"S-1-5-32-544";
// The launcher's own descriptor for its folder (staging_folder.cpp), with the user's SID last.
const char16_t kOwnFolderSddl[] = u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;";

// The outcome being written: at is the caller's buffer of kOutcomeSize bytes, and used counts the
// characters before the terminator, so it stays below kOutcomeSize.
struct Text {
    char* at;
    size_t used;
};

// Appends as much as fits and cuts the rest silently. The loop stops at kOutcomeSize - 1, which
// leaves the last byte for the terminator.
void put(Text* text, const char* part) {
    while (*part != 0 && text->used + 1 < kOutcomeSize) text->at[text->used++] = *part++;
    // The text is terminated after each append, so a function may return at any point and leave a
    // complete string.
    text->at[text->used] = 0;
}

// The digits come out lowest first and are then reversed: 183 is collected as 3, 8, 1. The loop
// runs once even for 0, which prints "0". Twelve bytes hold the ten digits of the largest uint32_t
// and the terminator.
void put_number(Text* text, uint32_t value) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char out[12];
    for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    out[count] = 0;
    put(text, out);
}

size_t units(const char16_t* text) {
    size_t count = 0;
    while (text[count] != 0) ++count;
    return count;
}

// Exact comparison, case included. Where one text is the beginning of the other, the loop stops at
// the terminator, which differs from the longer text's next unit.
bool same(const char16_t* a, const char16_t* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

// Ordinal order of UTF-16 units, the same on every side.
bool before(const char16_t* a, const char16_t* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    // A name that begins another sorts first, since its terminator is 0: "f" comes before "fo".
    // Equal names give false, which ends the insertion in put_listing.
    return *a < *b;
}

// A name as the outcome shows it: ASCII as it is, any other unit as '?', and a long name cut to
// its first 8 units and its length.
void put_name(Text* text, const char16_t* name) {
    size_t length = units(name);
    char shown[48];
    // Up to 40 units are shown whole, which the 48 bytes above can hold. From 41 on, 8 units and
    // the length are shown, so 255 units of 'a' become "aaaaaaaa...(255 units)".
    size_t shownUnits = length > 40 ? 8 : length;
    for (size_t i = 0; i < shownUnits; ++i) shown[i] = name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
    shown[shownUnits] = 0;
    put(text, shown);
    if (shownUnits < length) {
        put(text, "...(");
        put_number(text, static_cast<uint32_t>(length));
        put(text, " units)");
    }
}

// Cuts a path that is too long instead of failing. The first loop leaves two units, for the
// backslash and the terminator, and the second leaves one. out must hold kPathUnits units and must
// not be one of the inputs.
void join(char16_t* out, const char16_t* folder, const char16_t* name) {
    size_t at = 0;
    for (size_t i = 0; folder[i] != 0 && at + 2 < kPathUnits; ++i) out[at++] = folder[i];
    out[at++] = u'\\';
    for (size_t i = 0; name[i] != 0 && at + 1 < kPathUnits; ++i) out[at++] = name[i];
    out[at] = 0;
}

// Returns a pointer into path, not a copy. Without a backslash it is the whole text, and after a
// final backslash it is empty.
const char16_t* last_part(const char16_t* path) {
    const char16_t* last = path;
    for (const char16_t* at = path; *at != 0; ++at)
        if (*at == u'\\') last = at + 1;
    return last;
}

// Every handle the runner opened for the row, closed at its end.
platform::Handle g_kept[kMaxKept];
size_t g_keptCount = 0;

// Passes the handle through, invalid ones too, so a call can be wrapped in keep and its result
// still tested. A kept handle must not be closed elsewhere, or close_kept would close it a second
// time.
platform::Handle keep(platform::Handle handle) {
    if (handle != platform::kInvalidHandle && g_keptCount < kMaxKept) g_kept[g_keptCount++] = handle;
    return handle;
}

void close_kept() {
    for (size_t i = 0; i < g_keptCount; ++i) platform::CloseHandle(g_kept[i]);
    g_keptCount = 0;
}

// Must come directly after the call that failed, since another system call could replace the last
// error. put itself only writes to the buffer.
void put_error(Text* text, const char* prefix) {
    put(text, prefix);
    put_number(text, platform::GetLastError());
}

void put_kind(Text* text, uint32_t attributes) {
    put(text, (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0 ? "folder" : "file");
    if ((attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0) put(text, " link");
}

// What an open gave: its kind and where its final path ends.
void put_open(Text* text, platform::Handle handle) {
    if (handle == platform::kInvalidHandle) return put_error(text, "error ");
    platform::FileFacts facts = {};
    if (!platform::read_file_facts(handle, &facts)) return put(text, "open, no facts");
    put_kind(text, facts.attributes);
    static char16_t finalPath[kPathUnits];
    // The kind is already written at this point, so the whole outcome reads "file at no final
    // path", as the row with the longest name expects from Wine.
    if (platform::read_final_path(handle, finalPath, kPathUnits) == 0) return put(text, " at no final path");
    put(text, " at ");
    put_name(text, last_part(finalPath));
}

// The folder's names in order, each with its flags.
void put_listing(Text* text, platform::Handle folder) {
    static platform::FolderEntry entries[kMaxListed];
    size_t count = 0;
    platform::FolderEntry entry;
    platform::FolderScan scan;
    if (!platform::open_folder_scan(folder, nullptr, &scan)) return put(text, "no listing");
    // The count is tested first, so no entry is read that the array has no room for.
    while (count < kMaxListed && platform::read_scan_entry(&scan, &entry)) {
        if (same(entry.name, u".") || same(entry.name, u"..")) continue;
        size_t at = count++;
        // Insertion sort while reading: larger names move up one place until the new one fits. If
        // f and scan.executive are stored and d arrives, both shift and d goes to the front.
        while (at > 0 && before(entry.name, entries[at - 1].name)) {
            entries[at] = entries[at - 1];
            --at;
        }
        entries[at] = entry;
    }
    platform::close_folder_scan(&scan);
    if (count == 0) put(text, "(empty)");
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) put(text, " ");
        put_name(text, entries[i].name);
        uint32_t attributes = entries[i].attributes;
        // Three flags and the terminator fill the four bytes. The order d, l, r is fixed because
        // the table's texts are compared as written: a junction is "(dl)", never "(ld)".
        char flags[4] = {};
        int flagCount = 0;
        if ((attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) flags[flagCount++] = 'd';
        if ((attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0) flags[flagCount++] = 'l';
        if ((attributes & platform::FILE_ATTRIBUTE_READONLY) != 0) flags[flagCount++] = 'r';
        if (flagCount == 0) continue;
        put(text, "(");
        put(text, flags);
        put(text, ")");
    }
}

// These words are part of the expected outcomes: "no junction" in the table is "no " from
// make_steps plus the word given here. Changing a word means changing the rows that contain it.
const char* step_word(StepKind kind) {
    switch (kind) {
        case kFile: return "file";
        case kFolder: return "folder";
        case kUnixLink: return "unix link";
        case kJunction: return "junction";
        case kHardLink: return "hard link";
        case kReadOnly: return "read-only attribute";
        case kHeld: return "hold";
        case kHeldSharingNothing: return "hold sharing nothing";
        case kHeldInside: return "hold inside";
        case kDeletePending: return "pending deletion";
        case kProgram: return "program";
        case kNoStep: break;
    }
    return "step";
}

// The steps the side makes, then (with the row's folder held) the holds made through the
// platform layer. False, with the outcome said, when one can't be made.
bool make_steps(const Row& row, const char16_t* rowFolder, const SetUp& setUp, platform::Handle root, bool sideSteps,
                Text* text) {
    for (const Step& step : row.steps) {
        if (step.kind == kNoStep) continue;
        bool platformStep = step.kind == kHeld || step.kind == kHeldInside;
        // Each pass takes only its own kind of step: the first, with sideSteps true, skips the
        // holds, and the second skips everything else. So holds are made last, wherever they stand
        // in the row. They need it that way, since kHeld opens relative to the row's folder, which
        // isn't open during the first pass.
        if (platformStep == sideSteps) continue;
        static char16_t name[kPathUnits], path[kPathUnits], target[kPathUnits];
        expand_name(step.name, name);
        join(path, rowFolder, name);
        if (step.target != nullptr) {
            static char16_t targetName[kPathUnits];
            expand_name(step.target, targetName);
            join(target, rowFolder, targetName);
        }
        bool made = false;
        if (step.kind == kHeld) {
            // The hold has to outlast the operation, so its handle is kept until the end of the
            // row. Closed earlier, it would no longer cause the sharing violation the row expects.
            made = keep(platform::open_name_in(root, name)) != platform::kInvalidHandle;
        } else if (step.kind == kHeldInside) {
            made = keep(platform::open_file_following_links(path)) != platform::kInvalidHandle;
        } else {
            made = setUp.make(step, path, step.target != nullptr ? target : nullptr);
        }
        if (!made) {
            put(text, "no ");
            put(text, step_word(step.kind));
            return false;
        }
    }
    return true;
}

// Opens what is to be renamed or read, as a folder only for kRenameFolderIn, and keeps the handle
// until the row ends. Deletions don't use it, because they must close their handle before the
// listing.
platform::Handle open_subject(Operation operation, platform::Handle root, const char16_t* name) {
    bool asFolder = operation == kRenameFolderIn;
    return keep(asFolder ? platform::open_folder_in(root, name) : platform::open_name_in(root, name));
}

// The launcher's descriptor for its own folder, for the user; false when there's no user.
bool own_folder_sddl(char16_t* user, char16_t* sddl) {
    // user must hold kSidUnits units, and sddl the fixed text, the SID, a bracket and the
    // terminator; the copies below check no bound. The fixed text ends inside its last entry, so
    // the SID and the closing bracket complete it.
    if (!platform::read_user_sid(user, platform::kSidUnits)) return false;
    size_t at = 0;
    for (size_t i = 0; kOwnFolderSddl[i] != 0; ++i) sddl[at++] = kOwnFolderSddl[i];
    for (size_t i = 0; user[i] != 0; ++i) sddl[at++] = user[i];
    sddl[at++] = u')';
    sddl[at] = 0;
    return true;
}

// The launcher's descriptor for its own folder, and what reading it back shows.
void put_own_folder_security(Text* text, platform::Handle root, const char16_t* name) {
    static char16_t user[platform::kSidUnits], sddl[kPathUnits];
    if (!own_folder_sddl(user, sddl)) return put(text, "no user");
    platform::Handle made = keep(platform::create_folder_in(root, name, sddl));
    if (made == platform::kInvalidHandle) return put_error(text, "error ");
    static platform::FolderSecurity security;
    if (!platform::read_folder_security(made, &security)) return put(text, "no descriptor");
    put(text, "owner ");
    // Administrators are tested first. The user's SID is the one just put into the descriptor, so
    // "owner user" means that the folder belongs to the account running the test and not to the
    // owner the descriptor asked for.
    put(text, same(security.ownerSid, kAdministrators) ? "admins" : same(security.ownerSid, user) ? "user" : "other");
    put(text, security.daclProtected ? ", protected" : ", inherits");
}

// A handle's name acted on after someone else moved a folder above it (see kRenameAfterParentMoved).
void act_after_parent_moved(const Row& row, const char16_t* rowFolder, const SetUp& setUp, Text* text) {
    static char16_t name[kPathUnits], parent[kPathUnits], held[kPathUnits], moved[kPathUnits], file[kPathUnits];
    expand_name(row.subject, name);
    join(parent, rowFolder, name);
    join(held, parent, u"c");
    join(file, held, u"f");
    expand_name(row.newName, name);
    join(moved, rowFolder, name);
    platform::Handle folder = keep(platform::open_folder_following_links(held));
    if (folder == platform::kInvalidHandle) return put_error(text, "hold error ");
    // Not kept, unlike the folder: this handle is closed below, before the listings, and
    // close_kept would otherwise close it again.
    platform::Handle item = platform::open_name_in(folder, u"f");
    if (item == platform::kInvalidHandle) return put_error(text, "open error ");
    // The move is tried while both handles are open, which is the point of these rows. A refusal
    // is a normal outcome and not an error, so the row goes on with the rename or deletion either
    // way.
    bool wasMoved = setUp.move(parent, moved);
    put(text, wasMoved ? "moved" : "not moved");
    bool swap = row.operation == kDeleteAfterParentSwapped || row.operation == kRenameAfterParentSwapped;
    if (wasMoved && swap) {
        // These steps carry no name, so the side must go by the full path it is given. The folders
        // are made from the top down, p, then c, then f, and the first failure stops the rest.
        const Step folderStep = {kFolder, nullptr, nullptr}, fileStep = {kFile, nullptr, nullptr};
        bool swapped = setUp.make(folderStep, parent, nullptr) && setUp.make(folderStep, held, nullptr) &&
                       setUp.make(fileStep, file, nullptr);
        put(text, swapped ? ", swapped" : ", not swapped");
    }
    bool renames = row.operation == kRenameAfterParentMoved || row.operation == kRenameAfterParentSwapped;
    bool done = renames ? platform::rename_in(item, folder, u"g") : platform::delete_open_name(item, false);
    // A failed rename is reported before the handle is closed, because CloseHandle could replace
    // the last error. The other outcomes carry no number and can wait until after the close.
    if (!done && renames) put_error(text, ", error ");
    platform::CloseHandle(item);  // a deletion without POSIX semantics happens here
    if (done || !renames) put(text, done ? (renames ? ", renamed" : ", deleted") : ", refused");
    put(text, " | held: ");
    // The first listing goes through the folder handle held since before the move, the second
    // through a new open of the old path. If nothing moved, both show the same folder.
    put_listing(text, folder);
    put(text, " | at the old path: ");
    platform::Handle again = keep(platform::open_folder_following_links(held));
    if (again == platform::kInvalidHandle) return put(text, "nothing");
    put_listing(text, again);
}

// Whether the text begins with the ASCII prefix.
bool begins_with(const char16_t* text, const char* prefix) {
    // A text shorter than the prefix fails at its terminator, so nothing beyond its end is read.
    for (; *prefix != 0; ++text, ++prefix)
        if (*text != static_cast<char16_t>(*prefix)) return false;
    return true;
}

// The held file's path and the image of a process created, suspended, from startPath.
void put_started_image(Text* text, const char16_t* heldPath, const char16_t* startPath) {
    // The file is held before the process starts and until the row ends, so the path read from it
    // below belongs to the file that stood at heldPath before the start.
    platform::Handle held = keep(platform::open_file_following_links(heldPath));
    if (held == platform::kInvalidHandle) return put_error(text, "hold error ");
    static char16_t commandLine[kPathUnits + 4], image[kPathUnits], device[kPathUnits];
    // The quotes keep a path with spaces together as one program name, since no separate
    // application name is passed. The buffer isn't const because CreateProcessW may write to its
    // command line.
    commandLine[0] = u'"';
    size_t units = 0;
    while (startPath[units] != 0) commandLine[1 + units] = startPath[units], ++units;
    commandLine[1 + units] = u'"';
    commandLine[2 + units] = 0;
    platform::StartupInfo startup = {};
    startup.cb = platform::kStartupInfoSize;
    platform::ProcessInformation process = {};
    if (!platform::CreateProcessW(nullptr, commandLine, nullptr, nullptr, false, platform::CREATE_SUSPENDED, nullptr,
                                  nullptr, &startup, &process))
        return put_error(text, "error ");
    // Both paths are read while the process still exists. A failure is only remembered here and
    // reported after the process has been ended and its handles closed, so no suspended process is
    // left behind.
    bool read = platform::read_process_image_path(process.hProcess, image, kPathUnits) != 0 &&
                platform::read_device_path(held, device, kPathUnits) != 0;
    platform::TerminateProcess(process.hProcess, 1);
    // TerminateProcess returns before the process is gone, so the runner waits for the end, but
    // for ten seconds at most.
    platform::WaitForSingleObject(process.hProcess, 10000);
    platform::CloseHandle(process.hThread);
    platform::CloseHandle(process.hProcess);
    if (!read) return put(text, "no image path");
    put(text, same(image, device) ? "same image" : "other image");
    if (begins_with(device, "\\Device\\")) put(text, " under \\Device\\");
}

// Runs every operation but the four that need a folder moved. Operations that can change the
// folder end with " | " and its listing, even when they fail, so a refused creation shows what is
// still there: "error 183 | f".
void run_operation(const Row& row, const char16_t* rowFolder, platform::Handle root, Text* text) {
    static char16_t name[kPathUnits], path[kPathUnits], newName[kPathUnits];
    expand_name(row.subject, name);
    join(path, rowFolder, name);
    bool changes = true;
    switch (row.operation) {
        case kOpenFolderFollowingLinks:
            put_open(text, keep(platform::open_folder_following_links(path)));
            changes = false;
            break;
        case kOpenFileFollowingLinks:
            put_open(text, keep(platform::open_file_following_links(path)));
            changes = false;
            break;
        case kOpenFolderIn:
            put_open(text, keep(platform::open_folder_in(root, name)));
            changes = false;
            break;
        case kOpenNameIn:
            put_open(text, keep(platform::open_name_in(root, name)));
            changes = false;
            break;
        case kCreateFolderIn:
        case kCreateFileIn: {
            static char16_t user[platform::kSidUnits], sddl[kPathUnits];
            platform::Handle made = platform::kInvalidHandle;
            if (row.operation == kCreateFileIn) {
                made = platform::create_file_in(root, name);
            } else if (own_folder_sddl(user, sddl)) {
                made = platform::create_folder_in(root, name, sddl);
            }
            // keep makes no system call, so the last error is still that of the creation when
            // put_error reads it.
            if (keep(made) == platform::kInvalidHandle) {
                put_error(text, "error ");
            } else {
                put(text, "created");
            }
            break;
        }
        case kRenameFolderIn:
        case kRenameNameIn: {
            platform::Handle item = open_subject(row.operation, root, name);
            expand_name(row.newName, newName);
            if (item == platform::kInvalidHandle) {
                put_error(text, "open error ");
            } else if (platform::rename_in(item, root, newName)) {
                put(text, "renamed");
            } else {
                put_error(text, "error ");
            }
            break;
        }
        case kList:
            // The listing is the outcome itself here; left at true, changes would append it a
            // second time.
            changes = false;
            put_listing(text, root);
            break;
        case kReadFacts: {
            changes = false;
            platform::Handle item = open_subject(row.operation, root, name);
            platform::FileFacts facts = {};
            if (item == platform::kInvalidHandle) return put_error(text, "open error ");
            if (!platform::read_file_facts(item, &facts)) return put(text, "no facts");
            put_kind(text, facts.attributes);
            if ((facts.attributes & platform::FILE_ATTRIBUTE_READONLY) != 0) put(text, ", read-only");
            put(text, ", ");
            put_number(text, facts.linkCount);
            put(text, facts.linkCount == 1 ? " name" : " names");
            break;
        }
        case kDeleteName:
        case kDeleteNameIgnoringReadOnly:
        case kSetReadOnly: {
            // Opened without keep, since the handle is closed before the listing. A deletion can
            // take effect only at the last close, and a kept handle would leave the name in the
            // listing.
            platform::Handle item = platform::open_name_in(root, name);
            if (item == platform::kInvalidHandle) {
                put_error(text, "open error ");
                break;
            }
            bool done = row.operation == kSetReadOnly
                            ? platform::set_open_file_attributes(item, platform::FILE_ATTRIBUTE_READONLY)
                            : platform::delete_open_name(item, row.operation == kDeleteNameIgnoringReadOnly);
            platform::CloseHandle(item);  // a deletion without POSIX semantics happens here
            put(text, done ? (row.operation == kSetReadOnly ? "set" : "deleted") : "refused");
            break;
        }
        case kReadOwnFolderSecurity:
            changes = false;
            put_own_folder_security(text, root, name);
            break;
        case kSameFileByPaths: {
            changes = false;
            static char16_t otherPath[kPathUnits];
            expand_name(row.newName, newName);
            join(otherPath, rowFolder, newName);
            // The opens follow links, so a junction is compared by its target. Despite the name,
            // this call opens files too, which the row with two hard links relies on.
            platform::Handle first = keep(platform::open_folder_following_links(path));
            if (first == platform::kInvalidHandle) return put_error(text, "error ");
            platform::Handle second = keep(platform::open_folder_following_links(otherPath));
            if (second == platform::kInvalidHandle) return put_error(text, "error ");
            platform::FileFacts a = {}, b = {};
            if (!platform::read_file_facts(first, &a) || !platform::read_file_facts(second, &b))
                return put(text, "no facts");
            put(text, a.volume == b.volume && a.index == b.index ? "same file" : "other file");
            break;
        }
        case kStartSuspended: {
            changes = false;
            static char16_t startPath[kPathUnits];
            // Without a newName the held path is also the one started. With it, two different
            // files are compared, t.exe held and u.exe started.
            if (row.newName == nullptr) {
                put_started_image(text, path, path);
                break;
            }
            expand_name(row.newName, newName);
            join(startPath, rowFolder, newName);
            put_started_image(text, path, startPath);
            break;
        }
        case kRenameAfterParentMoved:
        case kRenameAfterParentSwapped:
        case kDeleteAfterParentMoved:
        case kDeleteAfterParentSwapped: return;  // run_row makes these: they need the side
    }
    if (!changes) return;
    put(text, " | ");
    put_listing(text, root);
}

}  // namespace

// Makes the long names that the table writes as tokens. Any other name is widened one char at a
// time, so it must be ASCII. out must hold at least 257 units, for "<256 a>" and its terminator.
void expand_name(const char* name, char16_t* out) {
    struct Made {
        const char* token;
        char16_t unit;
        size_t count;
    };
    const Made made[] = {{"<255 a>", u'a', 255}, {"<256 a>", u'a', 256}, {"<128 e-acute>", u'\u00e9', 128}};
    for (const Made& m : made) {
        const char* a = name;
        const char* b = m.token;
        while (*a != 0 && *a == *b) ++a, ++b;
        // Both texts must have ended for a match, so a name that only begins like a token is
        // copied as it stands.
        if (*a != 0 || *b != 0) continue;
        for (size_t i = 0; i < m.count; ++i) out[i] = m.unit;
        out[m.count] = 0;
        return;
    }
    size_t i = 0;
    for (; name[i] != 0; ++i) out[i] = static_cast<char16_t>(name[i]);
    out[i] = 0;
}

// Runs one row: the side's steps, then the open of the row's folder, the holds, and the operation.
// Whichever of these fails writes its reason into outcome, which must hold kOutcomeSize bytes. The
// handle list and many buffers are static, so rows must run one after another, never on two
// threads.
void run_row(const Row& row, const char16_t* rowFolder, const SetUp& setUp, char* outcome) {
    Text text = {outcome, 0};
    outcome[0] = 0;
    g_keptCount = 0;
    // No folder handle exists yet, so an invalid one is passed; this pass skips the steps that
    // would use it.
    if (make_steps(row, rowFolder, setUp, platform::kInvalidHandle, true, &text)) {
        platform::Handle root = keep(platform::open_folder_following_links(rowFolder));
        if (root == platform::kInvalidHandle) {
            put_error(&text, "no row folder: error ");
        } else if (make_steps(row, rowFolder, setUp, root, false, &text)) {
            bool afterMove = row.operation == kRenameAfterParentMoved || row.operation == kRenameAfterParentSwapped ||
                             row.operation == kDeleteAfterParentMoved || row.operation == kDeleteAfterParentSwapped;
            if (afterMove) {
                act_after_parent_moved(row, rowFolder, setUp, &text);
            } else {
                run_operation(row, rowFolder, root, &text);
            }
        }
    }
    // Both calls are reached on every path, also when a step failed. The runner's own handles are
    // closed before the side is told to release.
    close_kept();
    setUp.release();
}

}  // namespace contract
