#include "extract.h"

#include <zlib.h>

#include "../platform/platform.h"
#include "launch.h"
#include "messages.h"
#include "pack_reader.h"
#include "text.h"

// Removes a link planted at an entry's path, so that creating the file can't write through it.
static bool remove_reparse_point(const char16_t* path) {
    uint32_t attributes = platform::GetFileAttributesW(path);
    if (attributes == platform::INVALID_FILE_ATTRIBUTES) return true;
    if ((attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
    return platform::DeleteFileW(path);
}

enum EntryResult { kEntryWritten, kEntryNotCreated, kEntryNotInflated, kEntryNotWritten };

// Creates the entry's file, inflates the entry into buffer and writes it. On kEntryNotInflated,
// *zlibResult holds zlib's code.
static EntryResult write_entry(const PackEntry& entry, const char16_t* stagingFolder, uint8_t* buffer,
                               int* zlibResult) {
    char16_t entryName[kNameFieldUnits];
    copy_name(entryName, entry.nameField, kNameFieldUnits);
    char16_t entryPath[kTextBufferUnits];
    if (!compose_path(entryPath, u"%s\\%s", stagingFolder, entryName)) return kEntryNotCreated;
    if (!remove_reparse_point(entryPath)) return kEntryNotCreated;

    platform::Handle file = platform::CreateFileW(entryPath, platform::GENERIC_WRITE, 0, nullptr,
                                                  platform::CREATE_ALWAYS, 0, nullptr);
    if (file == platform::kInvalidHandle) return kEntryNotCreated;

    uLongf inflatedLength = kExtractionBufferBytes;
    *zlibResult = uncompress(buffer, &inflatedLength, entry.stream, entry.compressedSize);
    if (*zlibResult != Z_OK) {
        platform::CloseHandle(file);
        return kEntryNotInflated;
    }
    uint32_t length = static_cast<uint32_t>(inflatedLength);
    uint32_t written = 0;
    bool wrote = platform::WriteFile(file, buffer, length, &written, nullptr) && written == length;
    bool closed = platform::CloseHandle(file);
    return wrote && closed ? kEntryWritten : kEntryNotWritten;
}

static void report_entry_failure(EntryResult result, int zlibResult) {
    if (result == kEntryNotCreated) {
        show_error(kCouldNotCreateFile, platform::MB_ICONWARNING);
    } else if (result == kEntryNotWritten) {
        show_error(kCouldNotWriteFile, platform::MB_ICONWARNING);
    } else {
        char16_t message[kMessageUnits];
        build_decompression_message(message, zlibResult);
        show_message(message, platform::MB_ICONERROR);
    }
}

// Writes every entry; false after the failure's message has been shown.
static bool write_entries(const uint8_t* pack, const PackHeader& header, const char16_t* stagingFolder,
                          uint8_t* buffer) {
    uint32_t offset = header.firstEntryOffset;
    for (uint32_t index = 0; index < header.entryCount; ++index) {
        PackEntry entry = pack_entry_at(pack, offset);
        int zlibResult = Z_OK;
        EntryResult result = write_entry(entry, stagingFolder, buffer, &zlibResult);
        if (result != kEntryWritten) {
            report_entry_failure(result, zlibResult);
            return false;
        }
        offset += kEntryHeaderBytes + entry.compressedSize;
    }
    return true;
}

void extract_and_launch(const char16_t* resourceName, const char16_t* stagingFolder) {
    platform::ResourceHandle resource = platform::FindResourceW(nullptr, resourceName, platform::RT_RCDATA);
    if (resource == nullptr) {
        show_error(kResourceNotFound, platform::MB_ICONWARNING);
        return;
    }
    const uint8_t* pack = platform::LoadResource(nullptr, resource);
    uint32_t packSize = platform::SizeofResource(nullptr, resource);
    PackHeader header;
    if (pack == nullptr || !pack_check(pack, packSize, &header)) {
        show_error(kCouldNotLoadResource, platform::MB_ICONWARNING);
        return;
    }

    char16_t mainName[kNameFieldUnits];
    copy_name(mainName, header.mainNameBytes, kNameFieldUnits);
    char16_t mainExecutablePath[kComposedMaxUnits + 1];
    if (header.mainNameUnits >= kNameFieldUnits ||
        !compose_path(mainExecutablePath, u"%s\\%s", stagingFolder, mainName) ||
        text_length(mainExecutablePath) >= kMainExecutablePathUnits) {
        show_error(kCouldNotCreateFile, platform::MB_ICONWARNING);
        return;
    }

    uint8_t* buffer = static_cast<uint8_t*>(platform::HeapAlloc(kExtractionBufferBytes));
    if (buffer == nullptr) {
        show_error(kNotEnoughMemory, platform::MB_ICONERROR);
        return;
    }
    bool complete = write_entries(pack, header, stagingFolder, buffer);
    platform::HeapFree(buffer);
    if (complete) launch_tool(mainExecutablePath);
}
