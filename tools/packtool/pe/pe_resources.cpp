#include "pe/pe_resources.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace {

// In an entry's name field this bit marks an offset to a string instead of an ID; in its target
// field it marks a subdirectory instead of a data entry.
const uint32_t kHighBit = 0x80000000;
const uint32_t kDirectoryHeaderBytes = 16;
const uint32_t kDirectoryEntryBytes = 8;
const uint32_t kDataEntryBytes = 16;
const uint32_t kDataAlignment = 8;

// The resource tree, read in place: from the resource directory's start to the end of its
// section's raw data. Offsets are from the directory's start.
class TreeReader {
  public:
    TreeReader(const Bytes& bytes, const std::vector<Section>& sections, uint64_t base, uint64_t length)
        : bytes_(bytes), sections_(sections), base_(base), length_(length) {}

    std::vector<Resource> read() {
        Resource path;
        walk(0, 0, path);
        refuse_overlapping_data();
        // Moves the list out of the reader, so a reader serves for one call.
        return std::move(found_);
    }

  private:
    const Bytes& bytes_;
    const std::vector<Section>& sections_;
    uint64_t base_, length_;
    // Bytes of tables, data entries and names read so far: a tree where nothing is shared
    // reads at most its section, so more means a name read over and over.
    uint64_t bytesRead_ = 0;
    // Offsets from the directory's start. Tables and data entries are tracked apart, as each kind
    // is checked for repeats among its own.
    std::unordered_set<uint32_t> tablesSeen_, dataEntriesSeen_;
    std::vector<Resource> found_;
    std::vector<std::pair<uint64_t, uint64_t>> dataRanges_;  // file offset, size; non-empty only

    const uint8_t* at(uint64_t offset, uint64_t length) const {
        if (!fits(offset, length, length_))
            throw PeError("the resource directory runs past its section's raw data (at offset " +
                          std::to_string(offset) + ")");
        return &bytes_[base_ + offset];
    }
    uint16_t u16(uint64_t offset) const { return le16_at(at(offset, 2)); }
    uint32_t u32(uint64_t offset) const { return le32_at(at(offset, 4)); }

    // The budget is the section's length. In a section of 0x600 bytes, two entries that refer to
    // the same 0x400-byte name add up to 0x800 and are refused, although each read alone is in
    // bounds.
    void count_read(uint64_t bytes) {
        bytesRead_ += bytes;
        if (bytesRead_ > length_)
            throw PeError("the resource directory's tables, entries and names add up to more than its " +
                          std::to_string(length_) + "-byte section holds; a name or table is shared");
    }

    void visit_once(std::unordered_set<uint32_t>& seen, uint32_t offset, const char* what) {
        if (!seen.insert(offset).second)
            throw PeError(std::string("the resource directory refers to the ") + what + " at offset " +
                          std::to_string(offset) + " twice (a shared or looping tree)");
    }

    // With the high bit clear the low 16 bits are the ID. With it set, the rest is the offset of a
    // 16-bit length followed by that many UTF-16 units, without a NUL: 0x80000120 with a length of
    // 4 reads 10 bytes from 0x120.
    ResourceKey key(uint32_t nameField) {
        if (!(nameField & kHighBit)) return ResourceKey::of_id(uint16_t(nameField));
        uint64_t offset = nameField & ~kHighBit;
        uint16_t units = u16(offset);
        count_read(2 + 2 * uint64_t(units));
        const uint8_t* p = at(offset + 2, 2 * uint64_t(units));
        ResourceKey k;
        k.named = true;
        for (uint16_t i = 0; i < units; ++i) k.name.push_back(char16_t(le16_at(p + 2 * i)));
        return k;
    }

    void leaf(Resource path, uint32_t offset) {
        visit_once(dataEntriesSeen_, offset, "data entry");
        count_read(kDataEntryBytes);
        uint32_t rva = u32(offset), size = u32(offset + 4);
        path.codePage = u32(offset + 8);
        // An empty resource reads nothing, so where it points does not matter: a writer may
        // leave its RVA at the very end of the section.
        if (size != 0) {
            uint64_t fileOffset = rva_to_offset(sections_, rva, size, "a resource's data");
            path.data = ResourceData::view(&bytes_[fileOffset], size);
            dataRanges_.push_back({fileOffset, size});
        }
        found_.push_back(std::move(path));
    }

    // depth 0 holds the types, 1 the names, 2 the languages.
    void walk(uint32_t offset, int depth, Resource& path) {
        // Marked before its entries are followed, so a subdirectory that points back to a table
        // above it is caught on the second visit.
        visit_once(tablesSeen_, offset, "table");
        // Named and ID entries are counted separately but stored in one array, named ones first.
        // Widened because two 16-bit counts can add up to 131070.
        uint32_t count = uint32_t(u16(offset + 12)) + u16(offset + 14);
        uint64_t tableBytes = kDirectoryHeaderBytes + uint64_t(kDirectoryEntryBytes) * count;
        // The whole table is checked before the loop, so an absurd count fails at once. Three
        // entries need 16 + 3 * 8 = 40 bytes.
        if (!fits(offset, tableBytes, length_))
            throw PeError("a resource directory table at offset " + std::to_string(offset) + " claims " +
                          std::to_string(count) + " entries, more than its section holds");
        count_read(tableBytes);
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t entry = offset + kDirectoryHeaderBytes + uint64_t(kDirectoryEntryBytes) * i;
            uint32_t nameField = u32(entry), target = u32(entry + 4);
            bool isDirectory = (target & kHighBit) != 0;
            // Besides checking the form, this ends the recursion: a table at depth 2 can't lead to
            // another.
            if (isDirectory != (depth < 2))
                throw PeError("the resource directory is not three levels deep (type, name, language)");
            // One path serves the whole walk: each level overwrites its own part and leaves the
            // parts set above it, so a leaf finds its full type, name and language there.
            if (depth == 0) path.type = key(nameField);
            if (depth == 1) path.name = key(nameField);
            if (depth == 2) {
                if (nameField & kHighBit) throw PeError("a resource language is a name, not an ID");
                path.language = uint16_t(nameField);
                leaf(path, target);
            } else {
                walk(target & ~kHighBit, depth + 1, path);
            }
        }
    }

    // Resources never share bytes in a linked image; refusing it bounds the data that
    // inspection looks at by the file's size.
    void refuse_overlapping_data() {
        // Sorted by offset, so comparing neighbours is enough to find an overlap if there is one.
        // Ranges may touch: 0x10 bytes at 0x600 followed by data at 0x610 pass.
        std::sort(dataRanges_.begin(), dataRanges_.end());
        for (size_t i = 1; i < dataRanges_.size(); ++i) {
            const auto& before = dataRanges_[i - 1];
            if (before.first + before.second > dataRanges_[i].first)
                throw PeError("two resources' data overlap (at file offsets " + std::to_string(before.first) + " and " +
                              std::to_string(dataRanges_[i].first) + ")");
        }
    }
};

int compare_keys(const ResourceKey& a, const ResourceKey& b) {
    if (a.named != b.named) return a.named ? -1 : 1;
    if (!a.named) return a.id < b.id ? -1 : a.id > b.id;
    // Windows looks resource names up folding their ASCII letters alone.
    std::u16string ua = upper_ascii_letters(a.name), ub = upper_ascii_letters(b.name);
    return ua < ub ? -1 : ua > ub;
}

// Strict: two resources with the same type, name and language are in order neither way, which
// build_resource_section uses to find duplicates.
bool in_tree_order(const Resource& a, const Resource& b) {
    if (int c = compare_keys(a.type, b.type)) return c < 0;
    if (int c = compare_keys(a.name, b.name)) return c < 0;
    return a.language < b.language;
}

// A half-open range of indexes into the sorted list.
struct Run {
    size_t begin, end;
};

// Consecutive resources of the sorted list, in [begin, end), that share the key `of` gives.
template <typename KeyOf>
std::vector<Run> runs(const std::vector<Resource>& list, Run range, KeyOf of) {
    // Relies on the sort, which brings equal keys together. Types 3, 3, 24 give {0, 2} and {2, 3};
    // an empty range gives no runs.
    std::vector<Run> out;
    for (size_t i = range.begin; i < range.end;) {
        size_t j = i + 1;
        while (j < range.end && same_key(of(list[j]), of(list[i]))) ++j;
        out.push_back({i, j});
        i = j;
    }
    return out;
}

// Writes a directory table header with its counts; entries follow it.
void put_directory_header(Bytes& out, uint32_t at, uint16_t named, uint16_t ids) {
    // The 12 bytes before the counts stay zero, as grow left them.
    put_u16(out, at + 12, named);
    put_u16(out, at + 14, ids);
}

struct SectionWriter {
    // Growing may move the buffer, so callers hold offsets into it and not pointers.
    Bytes out;

    // Appends bytes zeroed bytes at the next multiple of alignment; returns where they start.
    uint32_t grow(uint64_t bytes, uint32_t alignment = 1) {
        uint64_t at = align_up(out.size(), alignment);
        // Keeps the returned start within 32 bits, so the narrowing below loses nothing.
        if (at + bytes > 0xFFFFFFF0) throw PeError("the resources do not fit in 4 GiB");
        out.resize(at + bytes);
        return uint32_t(at);
    }
};

}  // namespace

// bytes_ points into the buffer that owned_ keeps alive, so a resource can hold its own data or a
// view and is read the same way.
ResourceData::ResourceData(Bytes owned)
    : owned_(std::make_shared<const Bytes>(std::move(owned))), bytes_(owned_->data()), size_(owned_->size()) {}

// Takes no ownership: the caller must keep the bytes alive and in place for as long as the result
// is used.
ResourceData ResourceData::view(const uint8_t* bytes, size_t size) {
    ResourceData d;
    d.bytes_ = bytes;
    d.size_ = size;
    return d;
}

bool ResourceData::operator==(const ResourceData& other) const {
    // The size is compared first, which keeps std::equal from reading past the end of the shorter
    // one.
    return size_ == other.size_ && std::equal(begin(), end(), other.begin());
}

ResourceKey ResourceKey::of_id(uint16_t id) {
    ResourceKey k;
    k.id = id;
    return k;
}

// Each char becomes one UTF-16 unit without decoding, which is right for ASCII text alone.
ResourceKey ResourceKey::of_name(const std::string& ascii) {
    ResourceKey k;
    k.named = true;
    k.name.assign(ascii.begin(), ascii.end());
    return k;
}

// Language 0 is part of the identity: put_resource replaces an entry of this name just if its
// language is 0 too, and otherwise both stay.
Resource rcdata_resource(const std::string& name, ResourceData data) {
    Resource r;
    r.type = ResourceKey::of_id(kRtRcdata);
    r.name = ResourceKey::of_name(name);
    r.language = 0;
    r.data = std::move(data);
    return r;
}

std::string describe(const ResourceKey& key) {
    if (!key.named) return std::to_string(key.id);
    std::string out = "\"";
    // For messages only: other characters print as '?', so different names can look alike here.
    for (char16_t c : key.name) out += c < 0x80 ? char(c) : '?';
    return out + "\"";
}

bool same_key(const ResourceKey& a, const ResourceKey& b) { return compare_keys(a, b) == 0; }

namespace {

std::vector<Resource> read_tree(const Bytes& bytes, const std::vector<Section>& sections, DataDirectory dir) {
    if (dir.rva == 0 && dir.size == 0) return {};
    const Section* section = section_at_rva(sections, dir.rva);
    if (!section) throw PeError("the resource directory lies outside every section");
    uint32_t start = dir.rva - section->virtualAddress;
    if (start >= section->sizeOfRawData) throw PeError("the resource directory lies past its section's raw data");
    return TreeReader(bytes, sections, section->pointerToRawData + uint64_t(start), section->sizeOfRawData - start)
        .read();
}

}  // namespace

std::vector<Resource> read_resources(const PeImage& image) {
    return read_tree(image.bytes, image.sections, directory(image, kDirResource));
}

std::vector<Resource> read_resources(const Bytes& bytes, const PeLayout& layout) {
    return read_tree(bytes, layout.sections, directory(layout, kDirResource));
}

void put_resource(std::vector<Resource>& resources, Resource resource) {
    // A replacement keeps the old one's place in the list; a new resource goes to the end. The
    // order doesn't affect the built section, which is sorted.
    for (Resource& r : resources) {
        if (same_key(r.type, resource.type) && same_key(r.name, resource.name) && r.language == resource.language) {
            r = std::move(resource);
            return;
        }
    }
    resources.push_back(std::move(resource));
}

Bytes build_resource_section(std::vector<Resource> resources, uint32_t sectionRva) {
    std::stable_sort(resources.begin(), resources.end(), in_tree_order);
    for (size_t i = 1; i < resources.size(); ++i)
        if (!in_tree_order(resources[i - 1], resources[i]))
            throw PeError("two resources share type " + describe(resources[i].type) + ", name " +
                          describe(resources[i].name) + " and language " + std::to_string(resources[i].language));

    SectionWriter w;
    auto type_of = [](const Resource& r) { return r.type; };
    auto name_of = [](const Resource& r) { return r.name; };
    std::vector<Run> types = runs(resources, {0, resources.size()}, type_of);

    // A directory table: one entry per run; named runs come first because of the sort order.
    struct Table {
        uint32_t at;
        std::vector<uint64_t> entryOffsets;
    };
    auto add_table = [&](const std::vector<Run>& entries, auto keyOf) {
        if (entries.size() > 0xFFFF) throw PeError("more than 65535 resources in one directory table");
        Table t{w.grow(kDirectoryHeaderBytes + kDirectoryEntryBytes * uint32_t(entries.size()), 4), {}};
        uint16_t named = 0;
        for (const Run& run : entries) named += keyOf(resources[run.begin]).named;
        put_directory_header(w.out, t.at, named, uint16_t(entries.size() - named));
        for (size_t i = 0; i < entries.size(); ++i)
            t.entryOffsets.push_back(t.at + kDirectoryHeaderBytes + kDirectoryEntryBytes * i);
        return t;
    };

    Table root = add_table(types, type_of);
    std::vector<std::vector<Run>> namesOfType;
    std::vector<Table> typeTables;
    for (const Run& type : types) {
        namesOfType.push_back(runs(resources, type, name_of));
        typeTables.push_back(add_table(namesOfType.back(), name_of));
    }
    auto language_of = [](const Resource& r) { return ResourceKey::of_id(r.language); };
    std::vector<Table> languageTables;
    for (const std::vector<Run>& names : namesOfType)
        for (const Run& name : names)
            languageTables.push_back(add_table(runs(resources, name, language_of), language_of));

    // Each entry's name field: an ID, or a pointer to a length-prefixed UTF-16 string.
    auto put_name = [&](uint64_t entry, const ResourceKey& key) {
        if (!key.named) {
            put_u32(w.out, entry, key.id);
            return;
        }
        std::u16string text = upper_ascii_letters(key.name);  // stored upper-cased, as Windows does
        uint32_t at = w.grow(2 + 2 * uint32_t(text.size()), 2);
        put_u16(w.out, at, uint16_t(text.size()));
        for (size_t i = 0; i < text.size(); ++i) put_u16(w.out, at + 2 + 2 * i, text[i]);
        put_u32(w.out, entry, kHighBit | at);
    };
    size_t languageTable = 0;
    for (size_t t = 0; t < types.size(); ++t) {
        put_name(root.entryOffsets[t], resources[types[t].begin].type);
        put_u32(w.out, root.entryOffsets[t] + 4, kHighBit | typeTables[t].at);
        for (size_t n = 0; n < namesOfType[t].size(); ++n) {
            put_name(typeTables[t].entryOffsets[n], resources[namesOfType[t][n].begin].name);
            put_u32(w.out, typeTables[t].entryOffsets[n] + 4, kHighBit | languageTables[languageTable++].at);
        }
    }

    // Data entries, in tree order, so resource i's entry is the i-th language table entry.
    uint32_t dataEntries = w.grow(kDataEntryBytes * uint32_t(resources.size()), 4);
    std::vector<uint64_t> languageEntries;
    for (const Table& t : languageTables)
        languageEntries.insert(languageEntries.end(), t.entryOffsets.begin(), t.entryOffsets.end());
    for (size_t i = 0; i < resources.size(); ++i) {
        const Resource& r = resources[i];
        uint32_t entry = dataEntries + kDataEntryBytes * uint32_t(i);
        put_u32(w.out, languageEntries[i], r.language);
        put_u32(w.out, languageEntries[i] + 4, entry);
        uint32_t data = w.grow(r.data.size(), kDataAlignment);
        std::copy(r.data.begin(), r.data.end(), w.out.begin() + data);
        put_u32(w.out, entry, sectionRva + data);
        put_u32(w.out, entry + 4, uint32_t(r.data.size()));
        put_u32(w.out, entry + 8, r.codePage);
    }
    return w.out;
}

std::string type_label(const ResourceKey& type) {
    if (type.named) return describe(type);
    switch (type.id) {
        case kRtIcon: return "RT_ICON";
        case kRtRcdata: return "RT_RCDATA";
        case kRtGroupIcon: return "RT_GROUP_ICON";
        case kRtManifest: return "RT_MANIFEST";
        case kRtVersion: return "RT_VERSION";
        default: return "type " + std::to_string(type.id);
    }
}

std::string resource_label(const Resource& r) {
    return type_label(r.type) + " " + describe(r.name) + " language " + hex(r.language, 4) + ", " +
           std::to_string(r.data.size()) + " bytes";
}
