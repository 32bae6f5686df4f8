/*
 * Lists the libraries an image loads at start and on first use, and the types of its debug
 * entries, reading the tables in place from the file's bytes. Both library lists go through
 * descriptor_names, which steps over fixed-size descriptors and fetches names with text_at, while
 * a callback per table finds the name field and decides where the table ends. Positions in the
 * tables are RVAs and become file offsets through the section list, so the headers must be parsed
 * first. A malformed table ends in a PeError, not in a partial list.
 */
#include "pe/pe_imports.h"

namespace {

const uint32_t kImportDescriptorBytes = 20;
const uint32_t kImportNameField = 12;
const uint32_t kImportFirstThunkField = 16;
const uint32_t kDelayDescriptorBytes = 32;
const uint32_t kDelayAttributesField = 0;
const uint32_t kDelayNameField = 4;
const uint32_t kDelayRvaBased = 1;  // dlattrRva: clear in the old format, whose fields are addresses
const uint32_t kDebugEntryBytes = 28;
const uint32_t kDebugTypeField = 12;
// A table with exactly this many names passes and one more throws, which bounds the work on a
// table without an end marker.
const size_t kMaxLibraries = 4096;
// Longer than any DLL name Windows loads; bounds the scan of a name that never ends.
const size_t kMaxNameBytes = 260;

// The NUL-terminated text at rva, which must end inside its section's raw data.
std::string text_at(const Bytes& bytes, const std::vector<Section>& sections, uint32_t rva, const char* what) {
    const Section* s = section_at_rva(sections, rva);
    // A section can be larger in memory than in the file, and an RVA in that tail has no bytes to
    // read. With 0x200 raw bytes at offset 0x400 for a section at RVA 0x1000, RVA 0x1010 reads
    // from 0x410 and RVA 0x1200 is refused.
    if (!s || rva - s->virtualAddress >= s->sizeOfRawData)
        throw PeError(std::string(what) + "'s name lies outside the sections");
    uint64_t at = s->pointerToRawData + uint64_t(rva - s->virtualAddress);
    uint64_t end = uint64_t(s->pointerToRawData) + s->sizeOfRawData;
    std::string out;
    for (; at < end && bytes[at] != 0; ++at) {
        // Tested before the append, so 260 characters pass and a 261st throws.
        if (out.size() == kMaxNameBytes)
            throw PeError(std::string(what) + "'s name is longer than " + std::to_string(kMaxNameBytes) + " bytes");
        out += char(bytes[at]);
    }
    if (at == end) throw PeError(std::string(what) + "'s name runs past its section");
    return out;
}

// Walks the descriptors of a directory as the loader does: up to the first whose name field is
// zero (or, for imports, whose import address table is). nameOf turns a descriptor's offset
// into its name's RVA, or 0 at the end.
template <typename NameOf>
std::vector<std::string> descriptor_names(const Bytes& bytes, const std::vector<Section>& sections, DataDirectory dir,
                                          uint32_t descriptorBytes, const char* table, const char* what,
                                          NameOf nameOf) {
    std::vector<std::string> names;
    // RVA 0 means the image has no such table. The directory's size is not consulted: the end
    // marker alone closes the list.
    if (dir.rva == 0) return names;
    // Counted in 64 bits so that a step past 4 GiB is seen; a 32-bit counter would wrap to low
    // RVAs and walk on.
    for (uint64_t rva = dir.rva;; rva += descriptorBytes) {
        if (rva > 0xFFFFFFFFu) throw PeError(std::string(table) + " never ends");
        // Converted afresh for each descriptor, which proves that its full length lies in raw data
        // before nameOf reads fields from it.
        uint64_t at = rva_to_offset(sections, uint32_t(rva), descriptorBytes, table);
        uint32_t nameRva = nameOf(at);
        if (nameRva == 0) return names;
        if (names.size() == kMaxLibraries) throw PeError(std::string(table) + " never ends");
        names.push_back(text_at(bytes, sections, nameRva, what));
    }
}

std::vector<std::string> import_names(const Bytes& bytes, const std::vector<Section>& sections, DataDirectory dir) {
    const char* table = "the import directory";
    return descriptor_names(bytes, sections, dir, kImportDescriptorBytes, table, "an imported library",
                            [&](uint64_t at) -> uint32_t {
                                if (get_u32(bytes, at + kImportFirstThunkField, table) == 0) return 0;
                                return get_u32(bytes, at + kImportNameField, table);
                            });
}

std::vector<std::string> delay_import_names(const Bytes& bytes, const PeLayout& layout) {
    const char* table = "the delay-import directory";
    return descriptor_names(bytes, layout.sections, directory(layout, kDirDelayImport), kDelayDescriptorBytes, table,
                            "a delay-loaded library", [&](uint64_t at) -> uint32_t {
                                uint32_t name = get_u32(bytes, at + kDelayNameField, table);
                                // Zero ends the table in either format, so it is tested before the
                                // old format's subtraction, which would turn the end marker into
                                // an error.
                                if (name == 0 || get_u32(bytes, at + kDelayAttributesField, table) & kDelayRvaBased)
                                    return name;
                                uint64_t rva = name - layout.imageBase;  // an address in the old format
                                // The first test catches a subtraction that wrapped. A result of 0
                                // is refused because descriptor_names would take it for the end
                                // and drop the remaining libraries. With an image base of
                                // 0x400000, address 0x403010 gives RVA 0x3010.
                                if (name < layout.imageBase || rva == 0 || rva > 0xFFFFFFFFu)
                                    throw PeError("a delay-loaded library's name lies outside the image");
                                return uint32_t(rva);
                            });
}

}  // namespace

std::vector<std::string> imported_libraries(const PeImage& image) {
    return import_names(image.bytes, image.sections, directory(image, kDirImport));
}

ImageImports read_image_imports(const Bytes& bytes) {
    PeLayout layout = read_pe_layout(bytes);
    ImageImports imports;
    imports.libraries = import_names(bytes, layout.sections, directory(layout, kDirImport));
    imports.delayLoaded = delay_import_names(bytes, layout);
    return imports;
}

std::vector<uint32_t> debug_entry_types(const PeImage& image) {
    DataDirectory dir = directory(image, kDirDebug);
    std::vector<uint32_t> types;
    if (dir.rva == 0 || dir.size == 0) return types;
    uint64_t at = rva_to_offset(image, dir.rva, dir.size, "the debug directory");
    // Counts whole entries: a size of 60 yields two and leaves the last 4 bytes unread.
    for (uint32_t i = 0; i + kDebugEntryBytes <= dir.size; i += kDebugEntryBytes)
        types.push_back(get_u32(image.bytes, at + i + kDebugTypeField, "the debug directory"));
    return types;
}
