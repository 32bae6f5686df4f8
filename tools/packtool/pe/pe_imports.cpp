#include "pe/pe_imports.h"

#include <utility>

namespace {

const uint32_t kImportDescriptorBytes = 20;
const uint32_t kImportNameField = 12;
const uint32_t kImportFirstThunkField = 16;
const uint32_t kDelayDescriptorBytes = 32;
const uint32_t kDelayAttributesField = 0;
const uint32_t kDelayNameField = 4;
const uint32_t kDelayNameTableField = 16;
const uint32_t kDelayRvaBased = 1;  // dlattrRva: clear in the old format, whose fields are addresses
const uint32_t kDebugEntryBytes = 28;
const uint32_t kDebugTypeField = 12;
const size_t kMaxLibraries = 4096;
// Longer than any DLL name Windows loads; bounds the scan of a name that never ends.
const size_t kMaxNameBytes = 260;
// Longer than any function name a linker writes (decorated C++ names included).
const size_t kMaxFunctionNameBytes = 4096;

// Walks the descriptors of a directory as the loader does: up to the first whose name field is
// zero (or, for imports, whose import address table is). nameOf turns a descriptor's offset
// into its name's RVA, or 0 at the end. Gives each library's name and descriptor's offset.
template <typename NameOf>
std::vector<std::pair<std::string, uint64_t>> descriptors(const Bytes& bytes, const std::vector<Section>& sections,
                                                          DataDirectory dir, uint32_t descriptorBytes,
                                                          const char* table, const char* what, NameOf nameOf) {
    std::vector<std::pair<std::string, uint64_t>> found;
    if (dir.rva == 0) return found;
    for (uint64_t rva = dir.rva;; rva += descriptorBytes) {
        if (rva > 0xFFFFFFFFu) throw PeError(std::string(table) + " never ends");
        uint64_t at = rva_to_offset(sections, uint32_t(rva), descriptorBytes, table);
        uint32_t nameRva = nameOf(at);
        if (nameRva == 0) return found;
        if (found.size() == kMaxLibraries) throw PeError(std::string(table) + " never ends");
        found.push_back({text_at_rva(bytes, sections, nameRva, what, kMaxNameBytes), at});
    }
}

std::vector<std::string> names_of(const std::vector<std::pair<std::string, uint64_t>>& found) {
    std::vector<std::string> names;
    for (const auto& entry : found) names.push_back(entry.first);
    return names;
}

std::vector<std::pair<std::string, uint64_t>> import_descriptors(const Bytes& bytes,
                                                                 const std::vector<Section>& sections,
                                                                 DataDirectory dir) {
    const char* table = "the import directory";
    return descriptors(bytes, sections, dir, kImportDescriptorBytes, table, "an imported library",
                       [&](uint64_t at) -> uint32_t {
                           if (get_u32(bytes, at + kImportFirstThunkField, table) == 0) return 0;
                           return get_u32(bytes, at + kImportNameField, table);
                       });
}

// An address of the old delay-load format as an RVA.
uint32_t delay_rva(const PeLayout& layout, uint64_t address, const char* what) {
    uint64_t rva = address - layout.imageBase;
    if (address < layout.imageBase || rva == 0 || rva > 0xFFFFFFFFu)
        throw PeError(std::string(what) + " lies outside the image");
    return uint32_t(rva);
}

std::vector<std::pair<std::string, uint64_t>> delay_descriptors(const Bytes& bytes, const PeLayout& layout) {
    const char* table = "the delay-import directory";
    return descriptors(bytes, layout.sections, directory(layout, kDirDelayImport), kDelayDescriptorBytes, table,
                       "a delay-loaded library", [&](uint64_t at) -> uint32_t {
                           uint32_t name = get_u32(bytes, at + kDelayNameField, table);
                           if (name == 0 || get_u32(bytes, at + kDelayAttributesField, table) & kDelayRvaBased)
                               return name;
                           return delay_rva(layout, name, "a delay-loaded library's name");
                       });
}

// The functions of one import name table: each entry (4 bytes in PE32, 8 in PE32+) an ordinal
// with the top bit set, else where its hint and name lie. toRva turns an entry's value into an
// RVA (old-format delay tables hold addresses). budget bounds the entries read over all tables,
// which a crafted file could share among many libraries.
template <typename ToRva>
std::vector<ImportedFunction> name_table(const Bytes& bytes, const PeLayout& layout, uint32_t tableRva,
                                         uint64_t& budget, ToRva toRva) {
    const char* table = "an import name table";
    bool wide = layout.magic == kOptionalMagicPe32Plus;
    uint32_t entryBytes = wide ? 8 : 4;
    uint64_t ordinalFlag = wide ? uint64_t(1) << 63 : uint64_t(1) << 31;
    std::vector<ImportedFunction> functions;
    for (uint64_t rva = tableRva;; rva += entryBytes) {
        if (rva > 0xFFFFFFFFu || budget == 0) throw PeError(std::string(table) + " never ends");
        --budget;
        uint64_t at = rva_to_offset(layout.sections, uint32_t(rva), entryBytes, table);
        uint64_t value = wide ? get_u32(bytes, at, table) | uint64_t(get_u32(bytes, at + 4, table)) << 32
                              : get_u32(bytes, at, table);
        if (value == 0) return functions;
        ImportedFunction function;
        if (value & ordinalFlag) {
            function.byOrdinal = true;
            function.ordinal = uint16_t(value);
        } else {
            uint32_t hintRva = toRva(value);
            if (hintRva > 0xFFFFFFFDu) throw PeError("an imported function's name lies outside the sections");
            function.name =
                text_at_rva(bytes, layout.sections, hintRva + 2, "an imported function", kMaxFunctionNameBytes);
        }
        functions.push_back(std::move(function));
    }
}

std::vector<ImportedFunction> import_functions(const Bytes& bytes, const PeLayout& layout, uint64_t descriptor,
                                               uint64_t& budget) {
    const char* table = "the import directory";
    uint32_t names = get_u32(bytes, descriptor, table);
    // Without a name table the loader reads the address table, unless the image was bound, when
    // it holds addresses: then nothing can be told of the functions.
    if (names == 0) {
        if (get_u32(bytes, descriptor + 4, table) != 0) return {};
        names = get_u32(bytes, descriptor + kImportFirstThunkField, table);
    }
    return name_table(bytes, layout, names, budget, [](uint64_t value) { return uint32_t(value & 0x7FFFFFFF); });
}

std::vector<ImportedFunction> delay_functions(const Bytes& bytes, const PeLayout& layout, uint64_t descriptor,
                                              uint64_t& budget) {
    const char* table = "the delay-import directory";
    bool rvaBased = get_u32(bytes, descriptor + kDelayAttributesField, table) & kDelayRvaBased;
    uint32_t names = get_u32(bytes, descriptor + kDelayNameTableField, table);
    if (names == 0) return {};
    if (!rvaBased) names = delay_rva(layout, names, "a delay-loaded library's name table");
    return name_table(bytes, layout, names, budget, [&](uint64_t value) {
        return rvaBased ? uint32_t(value & 0x7FFFFFFF) : delay_rva(layout, value, "a delay-loaded function's name");
    });
}

}  // namespace

std::vector<std::string> imported_libraries(const PeImage& image) {
    return names_of(import_descriptors(image.bytes, image.sections, directory(image, kDirImport)));
}

ImageImports read_image_imports(const Bytes& bytes) {
    PeLayout layout = read_pe_layout(bytes);
    ImageImports imports;
    // A linked image's name tables hold one entry a function at most: more entries read than the
    // file has words means tables shared over and over.
    uint64_t budget = bytes.size() / 4 + 1024;
    for (const auto& [name, at] : import_descriptors(bytes, layout.sections, directory(layout, kDirImport))) {
        imports.libraries.push_back(name);
        imports.functions.push_back(import_functions(bytes, layout, at, budget));
    }
    for (const auto& [name, at] : delay_descriptors(bytes, layout)) {
        imports.delayLoaded.push_back(name);
        imports.delayFunctions.push_back(delay_functions(bytes, layout, at, budget));
    }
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
