#include "pe/pe_imports.h"

namespace {

const uint32_t kImportDescriptorBytes = 20;
const uint32_t kImportNameField = 12;
const uint32_t kDebugEntryBytes = 28;
const uint32_t kDebugTypeField = 12;
const size_t kMaxLibraries = 4096;
// Longer than any DLL name Windows loads; bounds the scan of a name that never ends.
const size_t kMaxNameBytes = 260;

// The NUL-terminated text at rva, which must end inside its section's raw data.
std::string text_at(const PeImage& image, uint32_t rva) {
    const Section* s = section_at_rva(image, rva);
    if (!s || rva - s->virtualAddress >= s->sizeOfRawData)
        throw PeError("an imported library's name lies outside the sections");
    uint64_t at = s->pointerToRawData + uint64_t(rva - s->virtualAddress);
    uint64_t end = uint64_t(s->pointerToRawData) + s->sizeOfRawData;
    std::string out;
    for (; at < end && image.bytes[at] != 0; ++at) {
        if (out.size() == kMaxNameBytes)
            throw PeError("an imported library's name is longer than " + std::to_string(kMaxNameBytes) + " bytes");
        out += char(image.bytes[at]);
    }
    if (at == end) throw PeError("an imported library's name runs past its section");
    return out;
}

}  // namespace

std::vector<std::string> imported_libraries(const PeImage& image) {
    DataDirectory dir = directory(image, kDirImport);
    std::vector<std::string> names;
    if (dir.rva == 0) return names;
    for (uint32_t rva = dir.rva;; rva += kImportDescriptorBytes) {
        uint64_t at = rva_to_offset(image, rva, kImportDescriptorBytes, "the import directory");
        uint32_t nameRva = get_u32(image.bytes, at + kImportNameField, "the import directory");
        bool last = true;
        for (uint32_t i = 0; i < kImportDescriptorBytes; ++i) last = last && image.bytes[at + i] == 0;
        if (last) return names;
        if (names.size() == kMaxLibraries) throw PeError("the import directory never ends");
        names.push_back(text_at(image, nameRva));
    }
}

std::vector<uint32_t> debug_entry_types(const PeImage& image) {
    DataDirectory dir = directory(image, kDirDebug);
    std::vector<uint32_t> types;
    if (dir.rva == 0 || dir.size == 0) return types;
    uint64_t at = rva_to_offset(image, dir.rva, dir.size, "the debug directory");
    for (uint32_t i = 0; i + kDebugEntryBytes <= dir.size; i += kDebugEntryBytes)
        types.push_back(get_u32(image.bytes, at + i + kDebugTypeField, "the debug directory"));
    return types;
}
