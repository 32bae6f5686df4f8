#include "tests/support/test_files.h"

#include <algorithm>

#include "common/byte_order.h"

std::vector<uint8_t> text_bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> noise_bytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

std::vector<uint8_t> repetitive_bytes(size_t size) {
    static const std::string phrase = "MZ this program cannot be run in DOS mode. ";
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(phrase[i % phrase.size()]);
    return bytes;
}

namespace {

void put_u16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) { store_le16(&bytes[offset], value); }

}  // namespace

std::vector<uint8_t> pe_image_bytes(uint16_t machine, uint16_t characteristics, uint16_t subsystem, size_t size) {
    const size_t pe = 0x40, optional = pe + 24;
    std::vector<uint8_t> bytes = repetitive_bytes(std::max<size_t>(size, 0x200));
    std::fill(bytes.begin(), bytes.begin() + 0x200, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = static_cast<uint8_t>(pe);
    bytes[pe] = 'P';
    bytes[pe + 1] = 'E';
    put_u16(bytes, pe + 4, machine);
    put_u16(bytes, pe + 20, machine == 0x8664 ? 0xF0 : 0xE0);  // SizeOfOptionalHeader
    put_u16(bytes, pe + 22, characteristics);
    put_u16(bytes, optional, machine == 0x8664 ? 0x020B : 0x010B);
    put_u16(bytes, optional + 68, subsystem);
    return bytes;
}

std::vector<uint8_t> x64_program(size_t size) { return pe_image_bytes(0x8664, 0x0022, 2, size); }
std::vector<uint8_t> x86_program(size_t size) { return pe_image_bytes(0x014C, 0x0102, 2, size); }
std::vector<uint8_t> x64_library(size_t size) { return pe_image_bytes(0x8664, 0x2022, 2, size); }
std::vector<uint8_t> x86_library(size_t size) { return pe_image_bytes(0x014C, 0x2102, 2, size); }

namespace {

const uint32_t kSectionRva = 0x1000, kSectionFileOffset = 0x200, kSectionBytes = 0x1000;

void put_u32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) { store_le32(&bytes[offset], value); }

}  // namespace

std::vector<uint8_t> pe_with_imports(uint16_t machine, uint16_t characteristics, const ImageImportsLayout& layout) {
    std::vector<uint8_t> bytes = pe_image_bytes(machine, characteristics, 2, kSectionFileOffset + kSectionBytes);
    std::fill(bytes.begin() + kSectionFileOffset, bytes.end(), 0);
    const size_t pe = 0x40, optional = pe + 24;
    bool wide = machine == 0x8664;
    size_t directories = optional + (wide ? 112 : 96);
    size_t sectionTable = optional + (wide ? 0xF0 : 0xE0);
    put_u16(bytes, pe + 6, 1);  // NumberOfSections
    put_u32(bytes, directories - 4, 16);
    std::copy_n(".idata", 6, bytes.begin() + sectionTable);
    put_u32(bytes, sectionTable + 8, kSectionBytes);
    put_u32(bytes, sectionTable + 12, kSectionRva);
    put_u32(bytes, sectionTable + 16, kSectionBytes);
    put_u32(bytes, sectionTable + 20, kSectionFileOffset);
    put_u32(bytes, sectionTable + 36, 0xC0000040);

    // Descriptors first, each table ending in a zero one; the names after them.
    uint32_t importTable = 0, delayTable = 20 * uint32_t(layout.imports.size() + 1);
    uint32_t names = delayTable + 32 * uint32_t(layout.delayed.size() + 1);
    uint32_t thunk = names;  // an empty import address table: one zero entry
    names += 8;
    auto put_name = [&](const std::string& name) {
        uint32_t rva = kSectionRva + names;
        std::copy(name.begin(), name.end(), bytes.begin() + kSectionFileOffset + names);
        names += uint32_t(name.size()) + 1;
        return rva;
    };
    for (size_t i = 0; i < layout.imports.size(); ++i) {
        size_t at = kSectionFileOffset + importTable + 20 * i;
        uint32_t name = put_name(layout.imports[i]);
        put_u32(bytes, at + 12, i == 0 && layout.nameOutside ? 0x80000 : name);
        put_u32(bytes, at + 16, kSectionRva + thunk);
    }
    for (size_t i = 0; i < layout.delayed.size(); ++i) {
        size_t at = kSectionFileOffset + delayTable + 32 * i;
        put_u32(bytes, at, 1);  // RVA-based
        put_u32(bytes, at + 4, put_name(layout.delayed[i]));
    }
    if (!layout.imports.empty()) {
        put_u32(bytes, directories + 8, layout.importDirectoryOutside ? 0x70000 : kSectionRva + importTable);
        put_u32(bytes, directories + 12, 20 * uint32_t(layout.imports.size() + 1));
    }
    if (!layout.delayed.empty()) {
        put_u32(bytes, directories + 13 * 8, kSectionRva + delayTable);
        put_u32(bytes, directories + 13 * 8 + 4, 32 * uint32_t(layout.delayed.size() + 1));
    }
    return bytes;
}

std::vector<uint8_t> x64_program_importing(std::vector<std::string> imports, std::vector<std::string> delayed) {
    return pe_with_imports(0x8664, 0x0022, {std::move(imports), std::move(delayed)});
}

std::vector<uint8_t> x64_library_importing(std::vector<std::string> imports) {
    return pe_with_imports(0x8664, 0x2022, {std::move(imports), {}});
}

std::vector<uint8_t> x86_program_importing(std::vector<std::string> imports) {
    return pe_with_imports(0x014C, 0x0102, {std::move(imports), {}});
}
