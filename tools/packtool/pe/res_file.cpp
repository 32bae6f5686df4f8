#include "pe/res_file.h"

#include <algorithm>
#include <tuple>

namespace {

// A type or name field: 0xFFFF then a 16-bit ID, or a NUL-terminated UTF-16 string.
ResourceKey read_key(const Bytes& bytes, uint64_t* at) {
    ResourceKey key;
    if (get_u16(bytes, *at, "a resource's type or name") == 0xFFFF) {
        key.id = get_u16(bytes, *at + 2, "a resource's ID");
        *at += 4;
        return key;
    }
    key.named = true;
    for (uint16_t unit; (unit = get_u16(bytes, *at, "a resource's name")) != 0; *at += 2)
        key.name.push_back(static_cast<char16_t>(unit));
    *at += 2;
    key.name = upper_ascii_letters(key.name);
    return key;
}

// Named before IDs; names by their upper-case text, IDs by value.
auto order_of(const ResourceKey& key) { return std::make_tuple(!key.named, key.name, key.id); }

}  // namespace

std::vector<Resource> read_res_file(const Bytes& bytes) {
    std::vector<Resource> resources;
    uint64_t at = 0;
    while (at + 8 <= bytes.size()) {
        uint32_t dataSize = get_u32(bytes, at, "a resource header");
        uint32_t headerSize = get_u32(bytes, at + 4, "a resource header");
        uint64_t field = at + 8;
        Resource r;
        r.type = read_key(bytes, &field);
        r.name = read_key(bytes, &field);
        field = align_up(field, 4);
        r.language = get_u16(bytes, field + 6, "a resource's language");
        uint64_t data = at + headerSize;
        require_fits(bytes, data, dataSize, "a resource's data");
        r.data = Bytes(bytes.begin() + data, bytes.begin() + data + dataSize);
        bool leadingEmptyEntry = !r.type.named && r.type.id == 0;  // every .res starts with one
        if (!leadingEmptyEntry) resources.push_back(std::move(r));
        at = align_up(data + dataSize, 4);
    }
    return resources;
}

void sort_as_resource_tree(std::vector<Resource>& resources) {
    std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
        return std::make_tuple(order_of(a.type), order_of(a.name), a.language) <
               std::make_tuple(order_of(b.type), order_of(b.name), b.language);
    });
}
