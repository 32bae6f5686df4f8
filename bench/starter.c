// Times one whole run under Wine, from inside Wine, so that Wine's own start-up of the timing
// program is not in the figure. Each line of the list file names one way of getting the stand-in
// tool started: a label, the command line, the folder under the temporary directory that the
// run fills ("-" for none) and, optionally, the temporary directory the run is given (TMP and
// TEMP of its environment; left out: the prefix's own), separated by '|'. For the way named
// LABEL it:
//   1. deletes that folder if an earlier run left it, then waits SETTLE milliseconds, so neither
//      the deletion nor the starter's own start-up overlaps the timed run,
//   2. reads the clock, starts the command line with CreateProcessW,
//   3. waits for the stand-in tool to set the named event "QuorvelBenchToolStarted",
//   4. reads the clock again: that difference is the figure,
//   5. waits for the started process to end, reads the last write time of the folder's files,
//      then deletes the folder (not timed either).
// It appends "ROUND,label,milliseconds" to the output file, and for a way whose files were
// written during the run "ROUND,label:last-write,milliseconds": from the last write of a file in
// the folder (its last write time) to the tool's signal (the system time read with the clock in
// step 4). A way that sets its files' times itself (NSIS keeps the packed files' times) leaves
// times from before the run, and no such line. The caller (bench/run.sh) picks the order of the
// ways and lets the machine settle between them.
//
// usage: starter.exe LIST LABEL ROUND OUT.csv SETTLE
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { MAX_WAYS = 32, LINE_UNITS = 2048 };

typedef struct {
    char label[64];
    wchar_t command_line[LINE_UNITS];
    wchar_t folder[MAX_PATH];  // empty: nothing to delete
    wchar_t temp[MAX_PATH];    // the run's TMP and TEMP; empty: the starter's own
} Way;

static Way g_ways[MAX_WAYS];
static int g_way_count;

static void fail(const char* what) {
    fprintf(stderr, "starter: %s (error %lu)\n", what, GetLastError());
    exit(1);
}

// Deletes every file in the folder, then the folder. Files of the stand-in tool may still be held
// for a moment by a process that is ending, so a failed delete is retried.
static void delete_folder(const wchar_t* folder) {
    if (!folder[0]) return;
    wchar_t pattern[MAX_PATH + 4], path[2 * MAX_PATH];
    for (int attempt = 0; attempt < 200; ++attempt) {
        swprintf(pattern, MAX_PATH + 4, L"%ls\\*", folder);
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(pattern, &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                swprintf(path, 2 * MAX_PATH, L"%ls\\%ls", folder, found.cFileName);
                DeleteFileW(path);
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        if (RemoveDirectoryW(folder) || GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) return;
        Sleep(10);
    }
    fprintf(stderr, "starter: could not empty %ls\n", folder);
    exit(1);
}

static ULONGLONG file_time_value(FILETIME time) { return ((ULONGLONG)time.dwHighDateTime << 32) | time.dwLowDateTime; }

static ULONGLONG precise_system_time(void) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return file_time_value(now);
}

// The latest last write time of the folder's files (100 ns units), 0 for none.
static ULONGLONG last_write_in(const wchar_t* folder) {
    if (!folder[0]) return 0;
    wchar_t pattern[MAX_PATH + 4];
    swprintf(pattern, MAX_PATH + 4, L"%ls\\*", folder);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    ULONGLONG latest = 0;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        ULONGLONG written = file_time_value(found.ftLastWriteTime);
        if (written > latest) latest = written;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return latest;
}

typedef struct {
    double ms;             // CreateProcessW to the tool's signal
    int has_last_write;    // the folder's files were written during the run
    double last_write_ms;  // from the last of those writes to the tool's signal
} Figures;

static void read_list(const char* list_path) {
    FILE* list = fopen(list_path, "r");
    if (!list) fail("cannot open the list file");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);  // ends in a backslash
    char line[LINE_UNITS];
    while (fgets(line, sizeof line, list)) {
        line[strcspn(line, "\r\n")] = 0;
        if (!line[0] || line[0] == '#') continue;
        char *label = strtok(line, "|"), *command = strtok(NULL, "|"), *folder = strtok(NULL, "|"),
             *run_temp = strtok(NULL, "|");
        if (!label || !command || !folder || g_way_count == MAX_WAYS) fail("bad list line");
        Way* way = &g_ways[g_way_count++];
        snprintf(way->label, sizeof way->label, "%s", label);
        MultiByteToWideChar(CP_UTF8, 0, command, -1, way->command_line, LINE_UNITS);
        way->temp[0] = 0;
        if (run_temp) MultiByteToWideChar(CP_UTF8, 0, run_temp, -1, way->temp, MAX_PATH);
        way->folder[0] = 0;
        if (strcmp(folder, "-") != 0) {
            wchar_t name[MAX_PATH];
            MultiByteToWideChar(CP_UTF8, 0, folder, -1, name, MAX_PATH);
            if (way->temp[0])
                swprintf(way->folder, MAX_PATH, L"%ls\\%ls", way->temp, name);
            else
                swprintf(way->folder, MAX_PATH, L"%ls%ls", temp, name);
        }
    }
    fclose(list);
}

static Figures run_once(const Way* way, HANDLE started, DWORD settle) {
    wchar_t command_line[LINE_UNITS];  // CreateProcessW may write into it
    wcscpy(command_line, way->command_line);
    delete_folder(way->folder);
    // The started process inherits the starter's environment: where GetTempPathW looks first.
    if (way->temp[0] && !(SetEnvironmentVariableW(L"TMP", way->temp) && SetEnvironmentVariableW(L"TEMP", way->temp)))
        fail("cannot set TMP and TEMP");
    ResetEvent(started);
    Sleep(settle);

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    LARGE_INTEGER frequency, begin, end;
    QueryPerformanceFrequency(&frequency);
    const ULONGLONG begin_time = precise_system_time();
    QueryPerformanceCounter(&begin);
    if (!CreateProcessW(NULL, command_line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        fail("CreateProcessW failed");
    if (WaitForSingleObject(started, 60000) != WAIT_OBJECT_0) {
        fprintf(stderr, "starter: '%s' did not start the tool within 60 s\n", way->label);
        exit(1);
    }
    QueryPerformanceCounter(&end);
    const ULONGLONG signal_time = precise_system_time();

    WaitForSingleObject(process.hProcess, 60000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const ULONGLONG last_write = last_write_in(way->folder);
    delete_folder(way->folder);
    Figures figures;
    figures.ms = 1000.0 * (double)(end.QuadPart - begin.QuadPart) / (double)frequency.QuadPart;
    figures.has_last_write = last_write >= begin_time;
    figures.last_write_ms = (double)((LONGLONG)signal_time - (LONGLONG)last_write) / 10000.0;
    return figures;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: starter.exe LIST LABEL ROUND OUT.csv SETTLE\n");
        return 2;
    }
    read_list(argv[1]);
    const Way* way = NULL;
    for (int i = 0; i < g_way_count; ++i)
        if (strcmp(g_ways[i].label, argv[2]) == 0) way = &g_ways[i];
    if (!way) fail("no such way in the list");
    HANDLE started = CreateEventW(NULL, FALSE, FALSE, L"Local\\QuorvelBenchToolStarted");
    if (!started) fail("CreateEventW failed");

    const Figures figures = run_once(way, started, (DWORD)atoi(argv[5]));
    FILE* out = fopen(argv[4], "a");
    if (!out) fail("cannot open the output file");
    fprintf(out, "%s,%s,%.3f\n", argv[3], way->label, figures.ms);
    if (figures.has_last_write) fprintf(out, "%s,%s:last-write,%.3f\n", argv[3], way->label, figures.last_write_ms);
    fclose(out);
    return 0;
}
