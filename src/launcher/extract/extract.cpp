#include "extract/extract.h"

#include <zlib.h>

#include "held/folder_cleanup.h"
#include "launch/launch.h"
#include "messages/messages.h"
#include "pack_reader/file_names.h"
#include "platform/platform.h"
#include "text/text.h"

// Every name the pack rules allow is one the platform can create relative to a held folder.
static_assert(kMaxFileNameUnits == platform::kMaxEntryNameUnits, "one bound for an entry name");

bool find_pack(const char16_t* resourceName, const uint8_t** pack, PackHeader* header) {
    platform::ResourceHandle resource = platform::FindResourceW(nullptr, resourceName, platform::RT_RCDATA);
    if (resource == nullptr) {
        show_error(kResourceNotFound);
        return false;
    }
    *pack = platform::LoadResource(nullptr, resource);
    uint32_t packSize = platform::SizeofResource(nullptr, resource);
    if (*pack == nullptr || !pack_check(*pack, packSize, header)) {
        show_error(kCouldNotLoadResource);
        return false;
    }
    return true;
}

bool build_main_executable_path(char16_t* out, const char16_t* stagingFolder, const PackHeader& header) {
    char16_t mainName[kNameFieldUnits];
    copy_name(mainName, header.mainNameBytes, kNameFieldUnits);
    return header.mainNameUnits < kNameFieldUnits && compose_path(out, u"%s\\%s", stagingFolder, mainName) &&
           text_length(out) < kMainExecutablePathUnits;
}

enum EntryResult { kEntryWritten, kEntryNotCreated, kEntryNotInflated, kEntryNotWritten };

static bool name_exists(uint32_t error) {
    return error == platform::ERROR_FILE_EXISTS || error == platform::ERROR_ALREADY_EXISTS;
}

// Creates the entry's file anew, relative to the held staging folder: the creation fails on
// anything at the name, a dangling link included, so nothing is ever written through a link or
// into a file someone else made. In a fresh folder that is the one call. Only when the name is
// taken is what holds it removed (a link as a link) and the creation tried once more. A real
// folder at the name is the tool's own data, not something to write through: it stays, and the
// file can't be created.
static platform::Handle create_entry_file(const HeldFolder& staging, const char16_t* name) {
    platform::Handle file = platform::create_file_in(staging.handle, name);
    if (file != platform::kInvalidHandle || !name_exists(platform::GetLastError())) return file;
    if (!remove_file_or_link_in(staging, name)) return platform::kInvalidHandle;
    return platform::create_file_in(staging.handle, name);
}

// Creates the entry's file, inflates the entry into buffer and writes it. On kEntryNotInflated,
// *zlibResult holds zlib's code.
static EntryResult write_entry(const PackEntry& entry, const HeldFolder& staging, uint8_t* buffer, int* zlibResult) {
    char16_t entryName[kNameFieldUnits];
    copy_name(entryName, entry.nameField, kNameFieldUnits);
    platform::Handle file = create_entry_file(staging, entryName);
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
        show_error(kCouldNotCreateFile);
    } else if (result == kEntryNotWritten) {
        show_error(kCouldNotWriteFile);
    } else {
        show_decompression_error(zlibResult);
    }
}

// Where write_entries starts the tool: after the entry of that index, in stored order.
struct EarlyStart {
    uint32_t afterEntry;
    SuspendedTool tool;
    bool created;
};

// The index of the last entry that bears the main executable's name: a later entry of the same
// name replaces the file an earlier one wrote.
static uint32_t last_main_entry(const uint8_t* pack, const PackHeader& header) {
    PackCursor cursor = pack_first(pack, header);
    PackEntry entry;
    uint32_t last = 0;
    for (uint32_t index = 0; pack_next(&cursor, &entry); ++index)
        if (entry.nameUnits == header.mainNameUnits &&
            same_file_name_le(entry.nameField, header.mainNameBytes, header.mainNameUnits))
            last = index;
    return last;
}

static bool write_entries(const uint8_t* pack, const PackHeader& header, const HeldFolder& staging, uint8_t* buffer,
                          EarlyStart* start) {
    PackCursor cursor = pack_first(pack, header);
    PackEntry entry;
    for (uint32_t index = 0; pack_next(&cursor, &entry); ++index) {
        int zlibResult = Z_OK;
        EntryResult result = write_entry(entry, staging, buffer, &zlibResult);
        if (result != kEntryWritten) {
            // The tool never runs beside a pack only partly written.
            if (start != nullptr && start->created) end_tool_before_it_ran(&start->tool);
            report_entry_failure(result, zlibResult);
            return false;
        }
        if (start != nullptr && index == start->afterEntry) {
            char16_t mainName[kNameFieldUnits];
            copy_name(mainName, header.mainNameBytes, kNameFieldUnits);
            start->created = create_tool_suspended_in(staging, mainName, &start->tool);
            if (!start->created) return false;
        }
    }
    return true;
}

static bool write_with_buffer(const uint8_t* pack, const PackHeader& header, const HeldFolder& staging,
                              EarlyStart* start) {
    uint8_t* buffer = static_cast<uint8_t*>(platform::allocate_buffer(kExtractionBufferBytes));
    if (buffer == nullptr) {
        show_error(kNotEnoughMemory);
        return false;
    }
    bool complete = write_entries(pack, header, staging, buffer, start);
    platform::release_buffer(buffer);
    return complete;
}

bool write_pack_files(const uint8_t* pack, const PackHeader& header, const HeldFolder& staging) {
    return write_with_buffer(pack, header, staging, nullptr);
}

bool write_pack_and_start_tool(const uint8_t* pack, const PackHeader& header, const HeldFolder& staging) {
    EarlyStart start = {last_main_entry(pack, header), {}, false};
    return write_with_buffer(pack, header, staging, &start) && let_tool_run(&start.tool);
}
