// The platform layer's contract, row by row (contract_rows.h, contract_runner.h).
//
// The Windows rules are Microsoft's published file-system algorithms, [MS-FSA], with the
// structures of [MS-FSCC], cited by section number and name as the current editions number them
// (numbers move between editions, names stay; a rule cited by name alone has no number checked). Wine's column is Wine 8 on ext4 as the Windows program under
// Wine reports it: a row where it differs from Windows is named for the difference.
#include "contract/contract_rows.h"

namespace contract {

namespace {

// Rule texts that several rows share.
const char kRuleOpenExisting[] =
    "[MS-FSA] 2.1.5.1 Server Requests an Open of a File: FILE_OPEN of a name no link has fails "
    "STATUS_OBJECT_NAME_NOT_FOUND (ERROR_FILE_NOT_FOUND); 2.1.5.1.2 Open of an Existing File: "
    "FILE_DIRECTORY_FILE on a data file fails STATUS_NOT_A_DIRECTORY (ERROR_DIRECTORY)";
// Rows under this rule expect two things at once: the error number and, after " | ", the folder's
// listing, which proves that what stood at the name is still there. CreateFileTakenByFolder
// expects "error 183 | d(d)": 183 is ERROR_ALREADY_EXISTS, and d is still a folder. A name whose
// deletion is pending counts as taken too: CreateFileDeletePending expects 183 and a listed f,
// where an open of the same name under Windows rules gives 5. Code that picks a new name after a
// collision has to expect this.
const char kRuleCreateNew[] =
    "[MS-FSA] 2.1.5.1 Server Requests an Open of a File: FILE_CREATE where a link of the name "
    "exists fails STATUS_OBJECT_NAME_COLLISION (ERROR_ALREADY_EXISTS), whatever the link is; "
    "2.1.5.1.1 Creation of a New File";
// Error 32 is ERROR_SHARING_VIOLATION. The kHeld step is made with open_name_in itself, so
// OpenNameHeldWithoutDeleteSharing shows that two such opens of one file exclude each other: the
// first doesn't share deletion and the second asks for it. In RenameHeldName and DeleteHeldName
// the outcome is "open error 32 | f", because the row stops at its open and the rename or deletion
// is never tried. The rows leave Wine's column null, so both sides must agree here.
const char kRuleSharing[] =
    "[MS-FSA] 2.1.5.1.2.2 Algorithm to Check Sharing Access to an Existing Stream or Directory: an "
    "open asking DELETE beside an open that doesn't share deletion fails STATUS_SHARING_VIOLATION";
// Two rows use this text, and in both the sides differ. With f deleted by someone who keeps it
// open, open_name_in gives "error 5" under Windows rules and "file at f" under Wine's. The
// deletion row goes one step further: Windows rules give "open error 5 | f", Wine's "deleted | f".
// So under Wine a reported deletion doesn't prove that the name is free, and a caller that creates
// at the name right afterwards can still collide with it.
const char kRuleDeletePendingOpen[] =
    "[MS-FSA] 2.1.5.1.2 Open of an Existing File: a link marked deleted (Link.IsDeleted, set by "
    "2.1.5.15.3 FileDispositionInformation) fails STATUS_DELETE_PENDING, which Win32 shows as "
    "ERROR_ACCESS_DENIED. Wine 8 opens it (the deleter gone, its holder still there), and a deletion "
    "through that open succeeds while the name stays until the holder closes it";
// The Windows outcome "folder link at j" has the word "link" because the open handle itself
// carries the reparse attribute, and it ends in j, not d, because nothing was followed. Wine's
// column says "no junction", which isn't an outcome of the operation: make_steps writes it when
// the junction can't be made, and the operation is then skipped. DeleteJunctionLeavesTarget
// expects "deleted | d(d)": the junction goes and the folder it led to stays.
const char kRuleReparseOpen[] =
    "[MS-FSA] 2.1.5.1 Server Requests an Open of a File: FILE_OPEN_REPARSE_POINT opens the reparse "
    "point itself; [MS-FSCC] 2.1.2.1 Reparse Tags (IO_REPARSE_TAG_MOUNT_POINT), 2.6 File "
    "Attributes (FILE_ATTRIBUTE_REPARSE_POINT). Wine 8 can't make a junction: "
    "FSCTL_SET_REPARSE_POINT fails";
// These rows have "-" for Windows, so expected_outcome gives nullptr there and only Wine's column
// counts. The listings need care, since a dangling link is left out of them. RenameUnixFolderLink
// renames l to m, but the handle is on the target: d becomes m, l now leads nowhere, and the
// listing is just "m(d)". In the same way "error 183 | (empty)" means the creation met the link at
// the name, though the listing shows nothing.
const char kRuleUnixLink[] =
    "No such link on Windows: NTFS marks every link ([MS-FSCC] 2.1.2.1 Reparse Tags). Wine 8 opens "
    "a Unix link as what it leads to even with FILE_OPEN_REPARSE_POINT (a dangling one as "
    "nothing), so its final path is the target's";
// A rename never replaces: each row with something at the new name expects 183 and both names
// still listed, as in "error 183 | f g". That holds for a file, for a folder and for a name whose
// deletion is pending. A rename that replaced its target would show as "renamed | g", which is
// also what the row with the free name expects, so only the rows with a taken name catch the
// difference.
const char kRuleRename[] =
    "[MS-FSA] 2.1.5.15.11 FileRenameInformation ([MS-FSCC] 2.4.42): ReplaceIfExists FALSE onto an "
    "existing link fails STATUS_OBJECT_NAME_COLLISION (ERROR_ALREADY_EXISTS)";
// A failed deletion is shown as "refused" with no error number, so these rows fix that it fails
// and what is left, not the code it fails with. The listing is taken after the handle is closed,
// because the link may go only then: DeleteFile expects "deleted | (empty)". In "refused | f(r)"
// the r shows that the attribute also survived the attempt. DeleteFolderNotEmpty lists only d(d),
// since a listing doesn't go below the row's folder.
const char kRuleDisposition[] =
    "[MS-FSA] 2.1.5.15.3 FileDispositionInformation ([MS-FSCC] 2.4.11): a read-only file fails "
    "STATUS_CANNOT_DELETE, a folder that isn't empty STATUS_DIRECTORY_NOT_EMPTY; the link goes "
    "at the last close";
// The bound is tested from both sides: 255 units are created and listed as "aaaaaaaa...(255
// units)", while 256 give "error 123 | (empty)", 123 being ERROR_INVALID_NAME. The open of a
// 256-unit name expects 123 as well, not the 2 of a missing name, so a caller can tell a name that
// can't exist from one that merely doesn't.
const char kRuleNameLength[] =
    "[MS-FSCC] 2.1.5.2 Filename: a name of at most 255 units; platform_win32.cpp refuses a longer "
    "one itself with ERROR_INVALID_NAME";
// Each of the four rows builds p\c\f, holds c, opens f in it and then tries to move p to q. Under
// Windows rules the move fails, so the held folder and the one at the old path are the same and
// both listings agree. Under Wine's they part. In the swapped rename a new f stands at the old
// path and takes the new name, giving "held: f | at the old path: g": the wrong file was renamed
// and success was reported. The swapped deletion also reports success, yet leaves f in both
// places.
const char kRuleMovedAbove[] =
    "[MS-FSA] 2.1.5.15.11 FileRenameInformation: a directory with an open below it can't be renamed, "
    "so on Windows no folder above a held one moves, and a handle's rename or deletion acts on its own "
    "link (Open.Link). Wine moves it, and then renames and deletes through a handle by the path it was "
    "opened at: a rename finds nothing there (ERROR_FILE_NOT_FOUND) or renames whatever is there now; a "
    "deletion reports success and, at the last close, removes what is there only if it is still the "
    "handle's own file";
// The rows open both names with open_folder_following_links and compare volume and index together,
// since an index alone is unique only within its volume. Links are followed first, so j and the
// folder d it leads to are "same file", and so are the hard links f and g, although their paths
// differ. TwoFoldersAreOtherFiles is the counterpart, which a comparison that always said yes
// would fail.
const char kRuleFileId[] =
    "[MS-FSA] 2.1.1.3 Per File: FileId64 ([MS-FSCC] 2.1.9) is the file's, so one for all its links and "
    "opens, and unique on its volume: with the volume's serial number it tells one file from another";
// The rows compare two strings: the image path read from the suspended process and the device path
// read from the held file. They must match unit for unit to give "same image".
// ImageOfAnotherFileIsAnother holds t.exe but starts u.exe, so the paths must differ even though
// both programs are copies of the same executable. Through the junction j the outcome is still
// "same image", because both paths are those of the target, d\t.exe.
const char kRuleImagePath[] =
    "QueryFullProcessImageNameW with PROCESS_NAME_NATIVE gives the path of the file a process was "
    "created from in device form, as GetFinalPathNameByHandleW with VOLUME_NAME_NT gives an open "
    "file's (Microsoft Learn, both functions): a name on a volume device, which no drive letter enters";
// Here the started file and the held file are one and the same, yet the row expects "other image":
// the process's path goes through l and the held file's through d, and the runner compares text. A
// caller that compares these paths under Wine must therefore expect a mismatch for a program
// started through a Unix link.
const char kRuleImagePathWine[] =
    "No such link on Windows. Wine 8 gives a process's image path as the path it was started by, "
    "links as they stand, and an open file's final path as the target's";
// Listings are sorted by the runner, so these texts don't depend on the order in which the system
// returns names: d, f and scan.executive come out in that order whatever the volume does. The
// letters in brackets are d for a folder, l for a reparse point and r for read-only, so a junction
// is "j(dl)". The name scan.executive is there because it has a short form, which must not appear
// in its place.
const char kRuleListing[] =
    "[MS-FSA] 2.1.5.6 Server Requests Querying a Directory, 2.1.5.6.3.4 FileIdBothDirectoryInformation "
    "([MS-FSCC] 2.4.17): FileName is the link's long name (the 8.3 name is ShortName), "
    "FileAttributes the link's";

}  // namespace

// One row a line or two, as a table reads.
// clang-format off
const Row kRows[] = {
    // Opens relative to a held folder: open_name_in and open_folder_in.
    {"OpenNameMissing", {}, kOpenNameIn, "x", nullptr, "error 2", nullptr, kRuleOpenExisting},
    {"OpenNameTakenByFile", {{kFile, "f"}}, kOpenNameIn, "f", nullptr, "file at f", nullptr, kRuleOpenExisting},
    {"OpenNameTakenByFolder", {{kFolder, "d"}}, kOpenNameIn, "d", nullptr, "folder at d", nullptr, kRuleOpenExisting},
    {"OpenFolderMissing", {}, kOpenFolderIn, "x", nullptr, "error 2", nullptr, kRuleOpenExisting},
    {"OpenFolderTakenByFile", {{kFile, "f"}}, kOpenFolderIn, "f", nullptr, "error 267", nullptr, kRuleOpenExisting},
    {"OpenFolderTakenByFolder", {{kFolder, "d"}}, kOpenFolderIn, "d", nullptr, "folder at d", nullptr,
     kRuleOpenExisting},
    {"OpenNameJunction", {{kFolder, "d"}, {kJunction, "j", "d"}}, kOpenNameIn, "j", nullptr, "folder link at j",
     "no junction", kRuleReparseOpen},
    {"OpenFolderJunction", {{kFolder, "d"}, {kJunction, "j", "d"}}, kOpenFolderIn, "j", nullptr,
     "folder link at j", "no junction", kRuleReparseOpen},
    {"OpenNameUnixFolderLinkOpensTarget", {{kFolder, "d"}, {kUnixLink, "l", "d"}}, kOpenNameIn, "l", nullptr, "-",
     "folder at d", kRuleUnixLink},
    {"OpenFolderUnixFolderLinkOpensTarget", {{kFolder, "d"}, {kUnixLink, "l", "d"}}, kOpenFolderIn, "l", nullptr,
     "-", "folder at d", kRuleUnixLink},
    {"OpenNameUnixFileLinkOpensTarget", {{kFile, "f"}, {kUnixLink, "l", "f"}}, kOpenNameIn, "l", nullptr, "-",
     "file at f", kRuleUnixLink},
    {"OpenNameDanglingUnixLinkIsNothing", {{kUnixLink, "l", "gone"}}, kOpenNameIn, "l", nullptr, "-", "error 2",
     kRuleUnixLink},
    {"OpenNameHeldWithoutDeleteSharing", {{kFile, "f"}, {kHeld, "f"}}, kOpenNameIn, "f", nullptr, "error 32",
     nullptr, kRuleSharing},
    {"OpenFolderHeldWithoutDeleteSharing", {{kFolder, "d"}, {kHeld, "d"}}, kOpenFolderIn, "d", nullptr, "error 32",
     nullptr, kRuleSharing},
    {"OpenNameHeldSharingNothing", {{kFile, "f"}, {kHeldSharingNothing, "f"}}, kOpenNameIn, "f", nullptr,
     "error 32", nullptr, kRuleSharing},
    {"OpenNameDeletePendingWineOpens", {{kFile, "f"}, {kDeletePending, "f"}}, kOpenNameIn, "f",
     nullptr, "error 5", "file at f", kRuleDeletePendingOpen},
    {"OpenNameByShortNameWineCannot", {{kFile, "scan.executive"}}, kOpenNameIn, "SCAN~1.EXE", nullptr,
     "file at scan.executive", "error 2",
     "[MS-FSA] 2.1.1.3 Per File: a link may carry a ShortName, its 8.3 name, which opens it as its long "
     "name does; the final "
     "path is normalized to the long name. Documented exception: a volume made without 8.3 names "
     "(fsutil 8dot3name) has none. Wine 8 makes short names for listings and patterns but opens no name "
     "by one"},
    {"OpenNameLongestWineHasNoFinalPath", {{kFile, "<255 a>"}}, kOpenNameIn, "<255 a>", nullptr,
     "file at aaaaaaaa...(255 units)", "file at no final path",
     "[MS-FSCC] 2.1.5.2 Filename: a name of 255 units opens, and GetFinalPathNameByHandleW gives its path "
     "whatever its length. Wine 8 reads the object's name into a buffer of about MAX_PATH units: a 32-bit "
     "process gets no final path longer than 259 units"},
    {"OpenNameTooLong", {}, kOpenNameIn, "<256 a>", nullptr, "error 123", nullptr, kRuleNameLength},

    // Opens by a path, links followed: open_folder_following_links and open_file_following_links.
    {"OpenFolderByPathMissing", {}, kOpenFolderFollowingLinks, "x", nullptr, "error 2", nullptr, kRuleOpenExisting},
    {"OpenFolderByPathTakenByFile", {{kFile, "f"}}, kOpenFolderFollowingLinks, "f", nullptr, "file at f", nullptr,
     "[MS-FSA] 2.1.5.1 Server Requests an Open of a File: CreateFileW's FILE_FLAG_BACKUP_SEMANTICS asks "
     "neither FILE_DIRECTORY_FILE nor FILE_NON_DIRECTORY_FILE, so a file opens: the caller checks the kind"},
    {"OpenFolderByPathJunction", {{kFolder, "d"}, {kJunction, "j", "d"}}, kOpenFolderFollowingLinks, "j", nullptr,
     "folder at d", "no junction",
     "[MS-FSA] 2.1.5.1 Server Requests an Open of a File: without FILE_OPEN_REPARSE_POINT a mount point "
     "is followed (STATUS_REPARSE); [MS-FSCC] Mount Point Reparse Data Buffer"},
    {"OpenFolderByPathUnixLink", {{kFolder, "d"}, {kUnixLink, "l", "d"}}, kOpenFolderFollowingLinks, "l", nullptr,
     "-", "folder at d", kRuleUnixLink},
    {"OpenFileByPathTakenByFile", {{kFile, "f"}}, kOpenFileFollowingLinks, "f", nullptr, "file at f", nullptr,
     kRuleOpenExisting},
    {"OpenFileByPathTakenByFolder", {{kFolder, "d"}}, kOpenFileFollowingLinks, "d", nullptr, "error 5", nullptr,
     "[MS-FSA] 2.1.5.1.2 Open of an Existing File: FILE_READ_DATA on a directory is not granted, "
     "STATUS_ACCESS_DENIED (CreateFileW without FILE_FLAG_BACKUP_SEMANTICS)"},
    {"OpenFileByPathUnixLink", {{kFile, "f"}, {kUnixLink, "l", "f"}}, kOpenFileFollowingLinks, "l", nullptr, "-",
     "file at f", kRuleUnixLink},
    {"OpenFileByPathHeldWithoutDeleteSharing", {{kFile, "f"}, {kHeld, "f"}}, kOpenFileFollowingLinks, "f", nullptr,
     "error 32", nullptr, kRuleSharing},

    // Creation: create_file_in and create_folder_in, never over anything at the name.
    {"CreateFileMissing", {}, kCreateFileIn, "n", nullptr, "created | n", nullptr, kRuleCreateNew},
    {"CreateFileTakenByFile", {{kFile, "f"}}, kCreateFileIn, "f", nullptr, "error 183 | f", nullptr, kRuleCreateNew},
    {"CreateFileTakenByFolder", {{kFolder, "d"}}, kCreateFileIn, "d", nullptr, "error 183 | d(d)", nullptr,
     kRuleCreateNew},
    {"CreateFileOverDanglingUnixLink", {{kUnixLink, "l", "gone"}}, kCreateFileIn, "l", nullptr, "-",
     "error 183 | (empty)", kRuleUnixLink},
    {"CreateFileDeletePending", {{kFile, "f"}, {kDeletePending, "f"}}, kCreateFileIn, "f", nullptr,
     "error 183 | f", nullptr, kRuleCreateNew},
    {"CreateFolderTakenByFile", {{kFile, "f"}}, kCreateFolderIn, "f", nullptr, "error 183 | f", nullptr,
     kRuleCreateNew},
    {"CreateFolderTakenByFolder", {{kFolder, "d"}}, kCreateFolderIn, "d", nullptr, "error 183 | d(d)", nullptr,
     kRuleCreateNew},
    {"CreateFolderOverDanglingUnixLink", {{kUnixLink, "l", "gone"}}, kCreateFolderIn, "l", nullptr, "-",
     "error 183 | (empty)", kRuleUnixLink},
    {"CreateFolderMissing", {}, kCreateFolderIn, "n", nullptr, "created | n(d)", nullptr, kRuleCreateNew},
    {"CreateFolderOverJunction", {{kFolder, "d"}, {kJunction, "j", "d"}}, kCreateFolderIn, "j", nullptr,
     "error 183 | d(d) j(dl)", "no junction", kRuleCreateNew},
    {"CreateFileLongest", {}, kCreateFileIn, "<255 a>", nullptr, "created | aaaaaaaa...(255 units)", nullptr,
     kRuleNameLength},
    {"CreateFileTooLong", {}, kCreateFileIn, "<256 a>", nullptr, "error 123 | (empty)", nullptr, kRuleNameLength},
    {"CreateFileWideNameOverUnixBytes", {}, kCreateFileIn, "<128 e-acute>", nullptr,
     "created | ????????...(128 units)", "error 2 | (empty)",
     "[MS-FSCC] 2.1.5.2 Filename: 255 UTF-16 units. Wine keeps a name as UTF-8 in ext4, whose bound is "
     "255 bytes: 128 units of U+00E9 are 256 bytes there, refused as a name not found"},

    // Renames through a handle: rename_in.
    {"RenameFileToFreeName", {{kFile, "f"}}, kRenameNameIn, "f", "g", "renamed | g", nullptr, kRuleRename},
    {"RenameFileOntoFile", {{kFile, "f"}, {kFile, "g"}}, kRenameNameIn, "f", "g", "error 183 | f g", nullptr,
     kRuleRename},
    {"RenameFileOntoFolder", {{kFile, "f"}, {kFolder, "d"}}, kRenameNameIn, "f", "d", "error 183 | d(d) f", nullptr,
     kRuleRename},
    {"RenameFileOntoDeletePending", {{kFile, "f"}, {kFile, "g"}, {kDeletePending, "g"}}, kRenameNameIn, "f", "g",
     "error 183 | f g", nullptr, kRuleRename},
    {"RenameFolderOntoDanglingUnixLink", {{kFolder, "d"}, {kUnixLink, "l", "gone"}}, kRenameFolderIn, "d", "l", "-",
     "error 267 | d(d)", kRuleUnixLink},
    {"RenameFolderToFreeName", {{kFolder, "d"}}, kRenameFolderIn, "d", "e", "renamed | e(d)", nullptr, kRuleRename},
    {"RenameFolderWithAFileOpenInsideWineAllows", {{kFolder, "d"}, {kFile, "d\\x"}, {kHeldInside, "d\\x"}},
     kRenameFolderIn, "d", "e", "error 5 | d(d)", "renamed | e(d)",
     "[MS-FSA] 2.1.5.15.11 FileRenameInformation: a directory with an open below it fails "
     "STATUS_ACCESS_DENIED; documented exception (FILE_RENAME_INFORMATION): the batch-oplock case, where "
     "the open below is closed when its oplock breaks. Wine renames it"},
    {"RenameHeldName", {{kFile, "f"}, {kHeld, "f"}}, kRenameNameIn, "f", "g", "open error 32 | f", nullptr,
     kRuleSharing},
    {"RenameJunction", {{kFolder, "d"}, {kJunction, "j", "d"}}, kRenameNameIn, "j", "k", "renamed | d(d) k(dl)",
     "no junction", kRuleReparseOpen},
    {"RenameUnixFolderLink", {{kFolder, "d"}, {kUnixLink, "l", "d"}}, kRenameNameIn, "l", "m", "-",
     "renamed | m(d)", kRuleUnixLink},

    // Deletion through a handle: delete_open_name.
    {"DeleteFile", {{kFile, "f"}}, kDeleteName, "f", nullptr, "deleted | (empty)", nullptr, kRuleDisposition},
    {"DeleteEmptyFolder", {{kFolder, "d"}}, kDeleteName, "d", nullptr, "deleted | (empty)", nullptr, kRuleDisposition},
    {"DeleteFolderNotEmpty", {{kFolder, "d"}, {kFile, "d\\x"}}, kDeleteName, "d", nullptr, "refused | d(d)",
     nullptr, kRuleDisposition},
    {"DeleteReadOnlyFile", {{kFile, "f"}, {kReadOnly, "f"}}, kDeleteName, "f", nullptr, "refused | f(r)", nullptr,
     kRuleDisposition},
    {"DeleteReadOnlyNameWineCannot", {{kFile, "f"}, {kReadOnly, "f"}}, kDeleteNameIgnoringReadOnly, "f", nullptr,
     "deleted | (empty)", "refused | f(r)",
     "[MS-FSCC] FileDispositionInformationEx: FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE "
     "(Windows 10 1809) deletes a read-only file's link; documented exception: older systems fail the "
     "class. Wine 8 doesn't implement it"},
    {"DeleteJunctionLeavesTarget", {{kFolder, "d"}, {kFile, "d\\x"}, {kJunction, "j", "d"}}, kDeleteName, "j",
     nullptr, "deleted | d(d)", "no junction", kRuleReparseOpen},
    {"DeleteThroughUnixFileLinkDeletesTarget", {{kFile, "f"}, {kUnixLink, "l", "f"}}, kDeleteName, "l", nullptr,
     "-", "deleted | (empty)", kRuleUnixLink},
    {"DeleteHeldName", {{kFile, "f"}, {kHeld, "f"}}, kDeleteName, "f", nullptr, "open error 32 | f", nullptr,
     kRuleSharing},
    {"DeleteDeletePendingWineTakesAndKeeps", {{kFile, "f"}, {kDeletePending, "f"}}, kDeleteName,
     "f", nullptr, "open error 5 | f", "deleted | f", kRuleDeletePendingOpen},

    // A file's facts and attributes: read_file_facts and set_open_file_attributes.
    {"FactsOfAFileWithTwoNames", {{kFile, "f"}, {kHardLink, "g", "f"}}, kReadFacts, "f", nullptr,
     "file, 2 names", nullptr,
     "[MS-FSA] Server Requests a Query of File Information, FileStandardInformation: NumberOfLinks, the "
     "file's links not deleted"},
    {"FactsOfAFolder", {{kFolder, "d"}}, kReadFacts, "d", nullptr, "folder, 1 name", nullptr,
     "[MS-FSA] Server Requests a Query of File Information, FileStandardInformation: a directory has "
     "one link"},
    {"ReadOnlyBelongsToTheFile", {{kFile, "f"}, {kHardLink, "g", "f"}}, kSetReadOnly, "f", nullptr,
     "set | f(r) g(r)", nullptr,
     "[MS-FSCC] 2.6 File Attributes, [MS-FSA] 2.1.5.15 Server Requests Setting of File Information, "
     "FileBasicInformation: attributes are the "
     "file's (File.FileAttributes), so every link shows them"},

    // Which file an open is on: read_file_facts' volume and index, as the launcher compares them.
    {"SameFolderByTwoOpens", {{kFolder, "d"}}, kSameFileByPaths, "d", "d", "same file", nullptr, kRuleFileId},
    {"TwoFoldersAreOtherFiles", {{kFolder, "d"}, {kFolder, "e"}}, kSameFileByPaths, "d", "e", "other file", nullptr,
     kRuleFileId},
    {"HardLinksAreOneFile", {{kFile, "f"}, {kHardLink, "g", "f"}}, kSameFileByPaths, "f", "g", "same file", nullptr,
     kRuleFileId},
    {"JunctionLeadsToItsTarget", {{kFolder, "d"}, {kJunction, "j", "d"}}, kSameFileByPaths, "j", "d", "same file",
     "no junction", kRuleFileId},
    {"UnixLinkLeadsToItsTarget", {{kFolder, "d"}, {kUnixLink, "l", "d"}}, kSameFileByPaths, "l", "d", "-",
     "same file", kRuleUnixLink},

    // A start: the image the system opened for a process, beside the file held at its path.
    {"ImageIsTheHeldFile", {{kProgram, "t.exe"}}, kStartSuspended, "t.exe", nullptr, "same image under \\Device\\",
     nullptr, kRuleImagePath},
    {"ImageOfAnotherFileIsAnother", {{kProgram, "t.exe"}, {kProgram, "u.exe"}}, kStartSuspended, "t.exe", "u.exe",
     "other image under \\Device\\", nullptr, kRuleImagePath},
    {"ImageThroughAJunctionIsItsTargets", {{kFolder, "d"}, {kProgram, "d\\t.exe"}, {kJunction, "j", "d"}},
     kStartSuspended, "j\\t.exe", nullptr, "same image under \\Device\\", "no junction", kRuleImagePath},
    {"ImageThroughAUnixLinkWineNamesByTheLink", {{kFolder, "d"}, {kProgram, "d\\t.exe"}, {kUnixLink, "l", "d"}},
     kStartSuspended, "l\\t.exe", nullptr, "-", "other image under \\Device\\", kRuleImagePathWine},

    // Listing: open_folder_scan and read_scan_entry, every name (no mask).
    {"ListLongNames", {{kFile, "scan.executive"}, {kFolder, "d"}, {kFile, "f"}}, kList, ".", nullptr,
     "d(d) f scan.executive", nullptr, kRuleListing},
    {"ListJunction", {{kFolder, "d"}, {kJunction, "j", "d"}}, kList, ".", nullptr, "d(d) j(dl)", "no junction",
     kRuleListing},
    {"ListUnixLinks",
     {{kFolder, "d"}, {kFile, "f"}, {kUnixLink, "ld", "d"}, {kUnixLink, "lf", "f"}},
     kList, ".", nullptr, "-", "d(d) f ld(dl) lf",
     "No such link on Windows. Wine 8 lists a Unix link to a folder as a reparse point and a folder, "
     "one to a file as a plain file, and leaves a dangling one out"},
    {"ListLeavesDanglingUnixLinkOut", {{kFile, "f"}, {kUnixLink, "l", "gone"}}, kList, ".", nullptr, "-", "f",
     kRuleUnixLink},

    // A rename or deletion through a handle after someone else moved a folder above it.
    {"RenameAfterParentMovedWineActsByTheOldPath",
     {{kFolder, "p"}, {kFolder, "p\\c"}, {kFile, "p\\c\\f"}}, kRenameAfterParentMoved,
     "p", "q", "not moved, renamed | held: g | at the old path: g",
     "moved, error 2 | held: f | at the old path: nothing", kRuleMovedAbove},
    {"RenameAfterParentSwappedWineActsOnWhatIsThereNow",
     {{kFolder, "p"}, {kFolder, "p\\c"}, {kFile, "p\\c\\f"}},
     kRenameAfterParentSwapped, "p", "q", "not moved, renamed | held: g | at the old path: g",
     "moved, swapped, renamed | held: f | at the old path: g", kRuleMovedAbove},
    {"DeleteAfterParentMovedWineActsByTheOldPath",
     {{kFolder, "p"}, {kFolder, "p\\c"}, {kFile, "p\\c\\f"}}, kDeleteAfterParentMoved,
     "p", "q", "not moved, deleted | held: (empty) | at the old path: (empty)",
     "moved, deleted | held: f | at the old path: nothing", kRuleMovedAbove},
    {"DeleteAfterParentSwappedWineSparesWhatIsThereNow",
     {{kFolder, "p"}, {kFolder, "p\\c"}, {kFile, "p\\c\\f"}}, kDeleteAfterParentSwapped,
     "p", "q", "not moved, deleted | held: (empty) | at the old path: (empty)",
     "moved, swapped, deleted | held: f | at the old path: f", kRuleMovedAbove},

    // Descriptors: create_folder_in with the launcher's own, read back by read_folder_security.
    {"OwnFolderDescriptorOnAVolumeThatKeepsNone", {}, kReadOwnFolderSecurity, "s", nullptr,
     "owner admins, protected", "owner user, inherits",
     "[MS-FSA] 2.1.5.1.1 Creation of a New File: the descriptor given is the file's where the volume keeps "
     "them ([MS-FSCC] FileFsAttributeInformation, FILE_PERSISTENT_ACLS); documented exception: FAT "
     "and exFAT keep none. Wine keeps none either, though it reports the flag"},
};
// clang-format on

const size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);

// Picks the column for one side. A null wine falls back to the Windows text: OpenNameMissing
// expects "error 2" on both sides, while OpenNameJunction gives "folder link at j" or, for Wine,
// "no junction". The windows column is read without a null check, so each row must fill it, with
// "-" if the situation doesn't exist there. The result points into the table and isn't the
// caller's to free.
const char* expected_outcome(const Row& row, bool wine) {
    const char* expected = wine && row.wine != nullptr ? row.wine : row.windows;
    // Only the exact text "-" means that the row doesn't exist on this side; a longer outcome that
    // begins with a dash would still be returned. Callers must test for nullptr before they
    // compare, and leave the row out in that case.
    return expected[0] == '-' && expected[1] == 0 ? nullptr : expected;
}

}  // namespace contract
