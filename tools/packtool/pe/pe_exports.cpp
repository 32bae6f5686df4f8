#include "pe/pe_exports.h"

namespace {

const uint32_t kExportDirectoryBytes = 40;
// Ordinals are 16-bit in an import; a table longer than that is no linker's.
const uint32_t kMaxExports = 0x10000;
// Longer than any name a linker writes (decorated C++ names included); bounds a name that never ends.
const size_t kMaxExportNameBytes = 4096;

class ExportReader {
  public:
    ExportReader(const Bytes& bytes, const PeLayout& layout)
        : bytes_(bytes), layout_(layout), budget_(bytes.size() + kMaxExportNameBytes) {}

    ImageExports read() {
        ImageExports exports;
        DataDirectory dir = directory(layout_, kDirExport);
        if (dir.rva == 0) return exports;
        const char* table = "the export directory";
        uint64_t at = rva_to_offset(layout_.sections, dir.rva, kExportDirectoryBytes, table);
        uint32_t base = get_u32(bytes_, at + 16, table);
        if (uint32_t name = get_u32(bytes_, at + 12, table)) {
            try {
                exports.dllName = text(name, "the export directory's name");
            } catch (const PeError&) {
                // The loader never reads it: a name that can't be read is no fault of the DLL.
            }
        }
        uint32_t functionCount = get_u32(bytes_, at + 20, table), nameCount = get_u32(bytes_, at + 24, table);
        if (functionCount > kMaxExports || nameCount > kMaxExports)
            throw PeError("the export directory claims more than 65536 functions");
        uint64_t addresses = table_at(get_u32(bytes_, at + 28, table), functionCount, 4, "the export address table");
        std::vector<size_t> indexOfSlot(functionCount, SIZE_MAX);
        for (uint32_t slot = 0; slot < functionCount; ++slot) {
            uint32_t rva = get_u32(bytes_, addresses + 4 * uint64_t(slot), "the export address table");
            if (rva == 0) continue;  // an unused ordinal
            ExportedFunction function;
            function.ordinal = base + slot;
            if (rva - dir.rva < dir.size) function.forwarder = text(rva, "a forwarded export");
            indexOfSlot[slot] = exports.functions.size();
            exports.byOrdinal.emplace(function.ordinal, exports.functions.size());
            exports.functions.push_back(std::move(function));
        }
        uint64_t names = table_at(get_u32(bytes_, at + 32, table), nameCount, 4, "the export name table");
        uint64_t ordinals = table_at(get_u32(bytes_, at + 36, table), nameCount, 2, "the export ordinal table");
        for (uint32_t i = 0; i < nameCount; ++i) {
            uint16_t slot = get_u16(bytes_, ordinals + 2 * uint64_t(i), "the export ordinal table");
            std::string name = text(get_u32(bytes_, names + 4 * uint64_t(i), "the export name table"), "an export");
            if (slot < functionCount && indexOfSlot[slot] != SIZE_MAX) exports.byName.emplace(name, indexOfSlot[slot]);
        }
        return exports;
    }

  private:
    const Bytes& bytes_;
    const PeLayout& layout_;
    uint64_t budget_;  // name bytes still to read: more than the file holds means names read twice

    uint64_t table_at(uint32_t rva, uint32_t count, uint32_t entryBytes, const char* what) const {
        if (count == 0) return 0;
        return rva_to_offset(layout_.sections, rva, count * entryBytes, what);
    }

    // The NUL-terminated text at rva, inside its section's raw data.
    std::string text(uint32_t rva, const char* what) {
        std::string out = text_at_rva(bytes_, layout_.sections, rva, what, kMaxExportNameBytes);
        if (out.size() + 1 > budget_) throw PeError("the export names add up to more than the file holds");
        budget_ -= out.size() + 1;
        return out;
    }
};

}  // namespace

ImageExports read_image_exports(const Bytes& bytes) {
    PeLayout layout = read_pe_layout(bytes);
    return ExportReader(bytes, layout).read();
}

std::optional<ForwardTarget> parse_forwarder(const std::string& forwarder) {
    size_t dot = forwarder.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == forwarder.size()) return std::nullopt;
    ForwardTarget target;
    target.library = forwarder.substr(0, dot);
    if (target.library.find('.') == std::string::npos) target.library += ".dll";
    std::string function = forwarder.substr(dot + 1);
    if (function[0] != '#') {
        target.name = function;
        return target;
    }
    if (function.size() < 2 || function.size() > 6) return std::nullopt;
    for (size_t i = 1; i < function.size(); ++i) {
        if (function[i] < '0' || function[i] > '9') return std::nullopt;
        target.ordinal = target.ordinal * 10 + uint32_t(function[i] - '0');
    }
    return target;
}
