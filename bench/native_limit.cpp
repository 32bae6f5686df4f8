// The least work the launcher's extraction needs, without Wine and without a process start:
// read a pack file, then per run make a fresh folder and, for every entry in stored order,
// create its file, inflate the entry whole into a 16 MiB buffer in one call, write it in one
// call and close the file. The buffer is taken from the heap and given back once per run, as the
// launcher does, so each run pays for touching fresh memory as the launcher's run does.
//
// Built for Linux it is the machine's limit (with zlib's uncompress, or with libdeflate's zlib
// decompressor to show what the inflate library costs). Built for 32-bit Windows it runs the
// same loop inside one Wine process with mingw's zlib and the launcher's file calls, which tells
// Wine's file calls and 32-bit inflate apart from the cost of starting processes and from the
// launcher's own work.
//
// usage: native_limit [--libdeflate] [--settle MS] --runs N --out DIR PACK
// Prints one line per run: milliseconds from the folder's creation to the last file's close.
// --settle: rest that long after reading the pack, before the first run, so that the program's
// own start-up (under Wine: the process's libraries and the server's work for them) is over.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

const size_t kBufferBytes = 16777216;
const size_t kNameFieldBytes = 520;

struct Entry {
    const unsigned char* stream;
    uint32_t size;
    char name[260];  // ASCII names only: the benchmark's own payload
};

uint32_t read_u32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

// UTF-16LE name up to its NUL, narrowed (the benchmark's names are ASCII).
void read_name(const unsigned char* p, size_t max_units, char* out, size_t* units_read) {
    size_t i = 0;
    while (i < max_units && (p[2 * i] | p[2 * i + 1])) {
        out[i] = (char)p[2 * i];
        ++i;
    }
    out[i] = 0;
    *units_read = i + 1;
}

double now_ms() {
#ifdef _WIN32
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return 1000.0 * (double)counter.QuadPart / (double)frequency.QuadPart;
#else
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
#endif
}

#ifdef _WIN32
void make_folder(const char* path) { CreateDirectoryA(path, NULL); }
// Created as the launcher creates an entry's file (a UTF-16 path, CREATE_NEW, the name's link
// not followed): the loop does the same file calls, and nothing more, as the launcher.
void write_entry(const char* path, const Entry& entry, unsigned char* buffer, bool) {
    wchar_t wide_path[1024];
    if (!MultiByteToWideChar(CP_ACP, 0, path, -1, wide_path, 1024)) exit(1);
    HANDLE file = CreateFileW(wide_path, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (file == INVALID_HANDLE_VALUE) exit(1);
    uLongf length = kBufferBytes;
    if (uncompress(buffer, &length, entry.stream, entry.size) != Z_OK) exit(1);
    DWORD written;
    WriteFile(file, buffer, (DWORD)length, &written, NULL);
    CloseHandle(file);
}
void remove_files(const char* folder, const Entry* entries, uint32_t count) {
    char path[1024];
    for (uint32_t i = 0; i < count; ++i) {
        snprintf(path, sizeof path, "%s\\%s", folder, entries[i].name);
        DeleteFileA(path);
    }
    RemoveDirectoryA(folder);
}
const char kSeparator = '\\';
#else
libdeflate_decompressor* g_libdeflate;
void make_folder(const char* path) { mkdir(path, 0755); }
void write_entry(const char* path, const Entry& entry, unsigned char* buffer, bool libdeflate) {
    int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) exit(1);
    size_t length = kBufferBytes;
    if (libdeflate) {
        if (libdeflate_zlib_decompress(g_libdeflate, entry.stream, entry.size, buffer, kBufferBytes, &length) !=
            LIBDEFLATE_SUCCESS)
            exit(1);
    } else {
        uLongf zlib_length = kBufferBytes;
        if (uncompress(buffer, &zlib_length, entry.stream, entry.size) != Z_OK) exit(1);
        length = zlib_length;
    }
    if (write(file, buffer, length) != (ssize_t)length) exit(1);
    close(file);
}
void remove_files(const char* folder, const Entry* entries, uint32_t count) {
    char path[1024];
    for (uint32_t i = 0; i < count; ++i) {
        snprintf(path, sizeof path, "%s/%s", folder, entries[i].name);
        unlink(path);
    }
    rmdir(folder);
}
const char kSeparator = '/';
#endif

}  // namespace

int main(int argc, char** argv) {
    bool libdeflate = false;
    int runs = 1, settle_ms = 0;
    const char *out_dir = NULL, *pack_path = NULL;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--libdeflate"))
            libdeflate = true;
        else if (!strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--settle") && i + 1 < argc)
            settle_ms = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--out") && i + 1 < argc)
            out_dir = argv[++i];
        else
            pack_path = argv[i];
    }
    if (!out_dir || !pack_path) {
        fprintf(stderr, "usage: native_limit [--libdeflate] [--settle MS] --runs N --out DIR PACK\n");
        return 2;
    }
#ifdef _WIN32
    if (libdeflate) return 2;
#else
    g_libdeflate = libdeflate_alloc_decompressor();
#endif

    // The pack is read before timing: the launcher finds it already mapped in its own image.
    FILE* pack_file = fopen(pack_path, "rb");
    if (!pack_file) return 1;
    fseek(pack_file, 0, SEEK_END);
    long pack_size = ftell(pack_file);
    fseek(pack_file, 0, SEEK_SET);
    unsigned char* pack = (unsigned char*)malloc(pack_size);
    if (fread(pack, 1, pack_size, pack_file) != (size_t)pack_size) return 1;
    fclose(pack_file);

    char main_name[260];
    size_t units;
    read_name(pack, 259, main_name, &units);
    size_t offset = 2 * units;
    const uint32_t count = read_u32(pack + offset);
    offset += 4;
    Entry* entries = (Entry*)calloc(count, sizeof(Entry));
    for (uint32_t i = 0; i < count; ++i) {
        entries[i].size = read_u32(pack + offset);
        read_name(pack + offset + 4, kNameFieldBytes / 2, entries[i].name, &units);
        entries[i].stream = pack + offset + 4 + kNameFieldBytes;
        offset += 4 + kNameFieldBytes + entries[i].size;
    }

#ifdef _WIN32
    Sleep(settle_ms);
#else
    usleep(settle_ms * 1000);
#endif
    char folder[1024], path[1024];
    for (int run = 0; run < runs; ++run) {
        snprintf(folder, sizeof folder, "%s%crun-%d", out_dir, kSeparator, run);
        const double begin = now_ms();
        make_folder(folder);
        unsigned char* buffer = (unsigned char*)malloc(kBufferBytes);
        for (uint32_t i = 0; i < count; ++i) {
            snprintf(path, sizeof path, "%s%c%s", folder, kSeparator, entries[i].name);
            write_entry(path, entries[i], buffer, libdeflate);
        }
        free(buffer);
        const double end = now_ms();
        printf("%.3f\n", end - begin);
        remove_files(folder, entries, count);
    }
    return 0;
}
