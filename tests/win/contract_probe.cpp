// The platform layer's contract (tests/contract) against platform_win32.cpp itself:
//   contract_probe.exe <report file> <rows folder>
// For every row, in <rows folder>\<row name> (made here unless the test made it first, with the
// Unix links only Linux can make), makes the row's situation with plain Win32 calls, runs the
// row's operation through the platform layer and writes one line "<row name> TAB <outcome>"
// (UTF-8) to the report. Exit code 0 when the report was written.
#include <windows.h>

#include <shellapi.h>

#include "contract/contract_runner.h"

// platform.h's, declared here: its constants clash with windows.h's macros.
namespace platform {
bool bind_system_functions();
}

namespace {

const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// Someone else's handles for the row: held sharing nothing, or keeping a deleted name.
HANDLE g_held[8];
int g_heldCount = 0;

bool hold(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) return false;
    if (g_heldCount < 8) g_held[g_heldCount++] = handle;
    return true;
}

void release_held() {
    for (int i = 0; i < g_heldCount; ++i) CloseHandle(g_held[i]);
    g_heldCount = 0;
}

// A junction (IO_REPARSE_TAG_MOUNT_POINT) at path, to the folder target: an empty folder given
// the mount point's reparse data ([MS-FSCC] 2.1.2.5). Removed again when the system refuses.
bool make_junction(const wchar_t* path, const wchar_t* target) {
    if (!CreateDirectoryW(path, nullptr)) return false;
    struct {
        DWORD tag;
        WORD dataLength, reserved, substituteOffset, substituteLength, printOffset, printLength;
        wchar_t names[2048];
    } buffer = {};
    wchar_t substitute[1024];
    int substituteUnits = wsprintfW(substitute, L"\\??\\%s", target);
    int printUnits = lstrlenW(target);
    buffer.tag = 0xA0000003;
    buffer.substituteOffset = 0;
    buffer.substituteLength = static_cast<WORD>(substituteUnits * sizeof(wchar_t));
    buffer.printOffset = static_cast<WORD>((substituteUnits + 1) * sizeof(wchar_t));
    buffer.printLength = static_cast<WORD>(printUnits * sizeof(wchar_t));
    lstrcpyW(buffer.names, substitute);
    lstrcpyW(buffer.names + substituteUnits + 1, target);
    buffer.dataLength = static_cast<WORD>(8 + (substituteUnits + 1 + printUnits + 1) * sizeof(wchar_t));
    HANDLE folder = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD returned = 0;
    bool made =
        folder != INVALID_HANDLE_VALUE && DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &buffer,
                                                          8 + buffer.dataLength, nullptr, 0, &returned, nullptr);
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    if (!made) RemoveDirectoryW(path);
    return made;
}

bool make_file(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, "data", 4, &written, nullptr) && written == 4;
    return CloseHandle(file) && ok;
}

bool make_on_windows(const contract::Step& step, const char16_t* path16, const char16_t* target16) {
    const wchar_t* path = wide(path16);
    const wchar_t* target = target16 == nullptr ? nullptr : wide(target16);
    switch (step.kind) {
        case contract::kFile: return make_file(path);
        case contract::kProgram: {
            wchar_t self[MAX_PATH];
            DWORD units = GetModuleFileNameW(nullptr, self, MAX_PATH);
            return units != 0 && units < MAX_PATH && CopyFileW(self, path, TRUE) != FALSE;
        }
        case contract::kFolder: return CreateDirectoryW(path, nullptr) != FALSE;
        case contract::kUnixLink:  // made from Linux before the run
            return true;
        case contract::kJunction: return make_junction(path, target);
        case contract::kHardLink: return CreateHardLinkW(path, target, nullptr) != FALSE;
        case contract::kReadOnly: return SetFileAttributesW(path, FILE_ATTRIBUTE_READONLY) != FALSE;
        case contract::kHeldSharingNothing:
            return hold(
                CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        case contract::kDeletePending: {
            // Someone holds the file sharing deletion, and someone else deletes it: the name
            // stays, delete-pending, until the holder closes it.
            const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
            if (!hold(CreateFileW(path, GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr)))
                return false;
            HANDLE deleter =
                CreateFileW(path, DELETE, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (deleter == INVALID_HANDLE_VALUE) return false;
            FILE_DISPOSITION_INFO disposition = {TRUE};
            bool marked = SetFileInformationByHandle(deleter, FileDispositionInfo, &disposition, sizeof(disposition));
            CloseHandle(deleter);
            return marked;
        }
        default: return false;
    }
}

bool move_on_windows(const char16_t* from, const char16_t* to) { return MoveFileW(wide(from), wide(to)) != FALSE; }

char g_report[256 * 1024];
size_t g_reportUsed = 0;

void report(const char* text) {
    while (*text != 0 && g_reportUsed + 1 < sizeof(g_report)) g_report[g_reportUsed++] = *text++;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 3) return 2;
    if (!platform::bind_system_functions()) return 4;  // as the launcher's run does first
    static wchar_t rowFolder[1024];
    static char outcome[contract::kOutcomeSize];
    for (size_t i = 0; i < contract::kRowCount; ++i) {
        const contract::Row& row = contract::kRows[i];
        wchar_t name[128];
        MultiByteToWideChar(CP_UTF8, 0, row.name, -1, name, 128);
        wsprintfW(rowFolder, L"%s\\%s", argv[2], name);
        CreateDirectoryW(rowFolder, nullptr);  // the test may have made it, with Unix links in it
        contract::run_row(row, reinterpret_cast<const char16_t*>(rowFolder),
                          contract::SetUp{make_on_windows, move_on_windows, release_held}, outcome);
        report(row.name);
        report("\t");
        report(outcome);
        report("\n");
    }
    HANDLE out = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    bool ok = WriteFile(out, g_report, static_cast<DWORD>(g_reportUsed), &written, nullptr) && written == g_reportUsed;
    return CloseHandle(out) && ok ? 0 : 3;
}
