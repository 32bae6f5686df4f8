// The launcher's own extraction, timed inside one Wine process: the benchmark's view of the
// extraction without any process start. Linked from the launcher's objects (its logic and its
// Windows platform layer) with this main in place of the launcher's, so what it times is the code
// the launcher runs, not a copy.
//
//   bench_extract.exe PACK FOLDER RESULT
//
// Reads PACK (a bare pack file, as launcher-pack writes it) and checks it before timing, as the
// launcher finds and checks its pack before touching the disk, and rests 200 ms so that its own
// start-up under Wine is over (as bench/native_limit.cpp's --settle). Then times, in this order:
//   folder: FOLDER's parent held, then prepare_staging_folder and clear_old_files on FOLDER,
//           which must not exist (the launcher's steps on a fresh staging folder, in a temporary
//           folder that may hold anything else);
//   files:  write_pack_files into it (every entry created, inflated, written, closed);
//   after:  remove_set_aside_folders in FOLDER's parent, which the launcher runs once the tool
//           has started, so the tool doesn't wait for it.
// Writes "folder_ms files_ms after_ms" to RESULT, then deletes what it wrote (not timed). Exit
// status 0 when every step succeeded.
// The launcher's headers first: their constants bear the Windows names that windows.h defines
// as macros.
#include "extract/extract.h"
#include "pack_reader/pack_reader.h"
#include "platform/platform.h"
#include "staging/staging_folder.h"

#include <windows.h>

namespace {

const int kMaxArguments = 4;
const int kArgumentUnits = 1024;
const DWORD kSettleMilliseconds = 200;

// The command line's words; double quotes group a word with blanks (no escapes: the
// benchmark's paths hold none).
int split_command_line(wchar_t words[kMaxArguments][kArgumentUnits]) {
    const wchar_t* at = GetCommandLineW();
    int count = 0;
    while (*at != 0 && count < kMaxArguments) {
        while (*at == L' ' || *at == L'\t') ++at;
        if (*at == 0) break;
        int length = 0;
        bool quoted = false;
        while (*at != 0 && (quoted || (*at != L' ' && *at != L'\t'))) {
            if (*at == L'"') {
                quoted = !quoted;
            } else if (length < kArgumentUnits - 1) {
                words[count][length++] = *at;
            }
            ++at;
        }
        words[count++][length] = 0;
    }
    return count;
}

// The whole file into memory from the process heap; nullptr when it can't be read.
uint8_t* read_whole_file(const wchar_t* path, uint32_t* size) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    uint8_t* bytes = high == 0 ? static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, low ? low : 1)) : nullptr;
    DWORD read = 0;
    bool complete = bytes != nullptr && ReadFile(file, bytes, low, &read, nullptr) && read == low;
    CloseHandle(file);
    *size = low;
    return complete ? bytes : nullptr;
}

double now_ms() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Milliseconds with three decimals, into out (no C runtime here to format a double, nor 64-bit
// division in a 32-bit image without one: microseconds fit 32 bits for over an hour).
char* put_milliseconds(char* out, double ms) {
    uint32_t micro = static_cast<uint32_t>(ms * 1000.0 + 0.5);
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + micro % 10);
        micro /= 10;
    } while (micro != 0 || count < 4);
    while (count > 3) *out++ = digits[--count];
    *out++ = '.';
    while (count > 0) *out++ = digits[--count];
    return out;
}

bool write_result(const wchar_t* path, double folderMs, double filesMs, double afterMs) {
    char text[96];
    char* end = put_milliseconds(text, folderMs);
    *end++ = ' ';
    end = put_milliseconds(end, filesMs);
    *end++ = ' ';
    end = put_milliseconds(end, afterMs);
    *end++ = '\n';
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool wrote = WriteFile(file, text, static_cast<DWORD>(end - text), &written, nullptr) &&
                 written == static_cast<DWORD>(end - text);
    return CloseHandle(file) && wrote;
}

// Deletes every entry's file, then the folder.
void remove_written(const uint8_t* pack, const PackHeader& header, const wchar_t* folder) {
    PackCursor cursor = pack_first(pack, header);
    PackEntry entry;
    while (pack_next(&cursor, &entry)) {
        char16_t name[kNameFieldUnits];
        copy_name(name, entry.nameField, kNameFieldUnits);
        wchar_t path[2 * kArgumentUnits];
        lstrcpyW(path, folder);
        lstrcatW(path, L"\\");
        lstrcatW(path, reinterpret_cast<const wchar_t*>(name));
        DeleteFileW(path);
    }
    RemoveDirectoryW(folder);
}

}  // namespace

int main() {
    // As the launcher's run does first: the functions the platform layer binds at run time.
    if (!platform::bind_system_functions()) return 3;
    wchar_t words[kMaxArguments][kArgumentUnits];
    if (split_command_line(words) != 4) return 2;
    const wchar_t* folder = words[2];
    uint32_t size = 0;
    const uint8_t* pack = read_whole_file(words[1], &size);
    PackHeader header;
    if (pack == nullptr || !pack_check(pack, size, &header)) return 1;
    Sleep(kSettleMilliseconds);

    // FOLDER's parent is held as the launcher holds the temporary folder, FOLDER made in it.
    wchar_t parentPath[kArgumentUnits];
    lstrcpyW(parentPath, folder);
    wchar_t* lastSlash = nullptr;
    for (wchar_t* at = parentPath; *at != 0; ++at)
        if (*at == L'\\') lastSlash = at;
    if (lastSlash == nullptr) return 2;
    *lastSlash = 0;
    const char16_t* folderName = reinterpret_cast<const char16_t*>(lastSlash + 1);
    const double begin = now_ms();
    HeldFolder parent, held;
    held.handle = platform::kInvalidHandle;
    bool heldParent = hold_folder_at(reinterpret_cast<const char16_t*>(parentPath), &parent);
    bool cleared = heldParent && prepare_staging_folder(parent, folderName, &held) && clear_old_files(held);
    const double folderDone = now_ms();
    bool written = cleared && write_pack_files(pack, header, held);
    const double filesDone = now_ms();
    release_folder(&held);
    if (heldParent) remove_set_aside_folders(parent, folderName);
    const double end = now_ms();
    release_folder(&parent);

    bool reported = written && write_result(words[3], folderDone - begin, filesDone - folderDone, end - filesDone);
    remove_written(pack, header, folder);
    return reported ? 0 : 1;
}
