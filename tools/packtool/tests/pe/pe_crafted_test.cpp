// Crafted images and packs that once made inspect and embed outgrow their input (copying one
// resource tens of thousands of times, comparing every pair of names, padding to FileAlignment
// 1 GiB) or write what they then refuse: each must now be refused with a message or handled,
// reading every table and entry once. The committed inputs are also the image fuzzers' seeds.
#include <gtest/gtest.h>

#include "pe/pe_rebuild.h"
#include "tests/pe/crafted_images.h"
#include "tests/pe/pe_test_support.h"

namespace {

std::string regression(const std::string& name) { return std::string(FUZZ_IMAGE_REGRESSIONS) + "/" + name; }

struct RefusedImage {
    const char* file;
    const char* message;  // part of the error both commands print
    bool inspectRefuses;  // inspect reads it at all
};

const RefusedImage kRefusedImages[] = {
    {"fan-out-types.exe", "refers to the data entry at offset 4152 twice", true},
    {"fan-out-packx64.exe", "refers to the data entry at offset 4152 twice", true},
    {"file-alignment-1gib.exe", "FileAlignment 0x40000000 is out of range", true},
    {"empty-reloc-placed-anywhere.exe", "the file holds data after its last section", false},
    // Its .reloc's VirtualSize reaches 0xFFFFF000: moved after the grown .rsrc, it would wrap.
    {"reloc-past-4gib-once-moved.exe", "section .reloc would end at", false},
};

Resource pack_resource(const char* name, const Bytes& pack) {
    return rcdata_resource(name, ResourceData::view(pack.data(), pack.size()));
}

// The rewrite alone, without the release checks of the embed command.
Bytes rebuild_with_packs(const Bytes& linked, const Bytes& x64, const Bytes& x86) {
    PeImage image = parse_pe(linked);
    std::vector<Resource> resources = read_resources(image);
    put_resource(resources, pack_resource("PACKX64", x64));
    put_resource(resources, pack_resource("PACKX86", x86));
    return rebuild_with_resources(image, resources);
}

TEST(CraftedImages, AreRefusedByInspectAndEmbedWithAMessage) {
    ScratchFolder folder;
    write_bytes(folder.file("x64.pack"), sample_pack_x64());
    write_bytes(folder.file("x86.pack"), sample_pack_x86());
    for (const RefusedImage& c : kRefusedImages) {
        ProgramResult embed =
            run_launcher_pack({"embed", "--unchecked", "--image", regression(c.file), "--x64", folder.file("x64.pack"), "--x86",
                               folder.file("x86.pack"), "-o", folder.file("out.exe")});
        EXPECT_NE(embed.exitCode, 0) << c.file;
        EXPECT_NE(embed.err.find(c.message), std::string::npos) << c.file << ": " << embed.err;
        EXPECT_FALSE(file_exists(folder.file("out.exe"))) << c.file;
        if (!c.inspectRefuses) continue;
        ProgramResult inspect = run_launcher_pack({"inspect", "--unsigned", regression(c.file)});
        EXPECT_NE(inspect.exitCode, 0) << c.file;
        EXPECT_NE(inspect.err.find(c.message), std::string::npos) << c.file << ": " << inspect.err;
    }
}

TEST(CraftedImages, AnEmptyLastResourceSurvivesTwoRewrites) {
    ScratchFolder folder;
    Bytes x64 = sample_pack_x64(), x86 = sample_pack_x86();
    Bytes image = read_bytes(regression("empty-last-resource.exe"));
    for (const char* output : {"once.exe", "twice.exe"}) {
        image = rebuild_with_packs(image, x64, x86);
        PeImage resourcesImage = parse_pe(image);  // the resources are views into it
        std::vector<Resource> resources = read_resources(resourcesImage);
        ASSERT_EQ(resources.size(), 6u);
        EXPECT_EQ(resources.back().data.size(), 0u);
        write_bytes(folder.file(output), image);
        ProgramResult inspect = run_launcher_pack({"inspect", "--unsigned", folder.file(output)});
        EXPECT_EQ(inspect.err.find("outside"), std::string::npos) << inspect.err;
    }
}

// The PE32 fields are 32-bit: a .rsrc that grows must not push .reloc, or SizeOfImage, past them.
TEST(CraftedImages, TheRewriteRefusesALayoutPastThe32BitAddressSpace) {
    Bytes linked = read_bytes(regression("reloc-past-4gib-once-moved.exe"));
    try {
        rebuild_with_packs(linked, sample_pack_x64(), sample_pack_x86());
        FAIL() << "the rewrite wrapped .reloc's address";
    } catch (const PeError& e) {
        EXPECT_NE(std::string(e.what()).find("past the 32-bit address space"), std::string::npos) << e.what();
    }
}

// The highest ImageBase a PE32 may have leaves 64 KiB: packs larger than that would put the
// image's end in memory past 4 GiB.
TEST(CraftedImages, TheRewriteRefusesAnImageThatWouldEndPast4GiBInMemory) {
    Bytes linked = read_bytes(PE_FIXTURE_EXE);
    PeImage image = parse_pe(linked);
    put_u32(linked, image.optionalHeaderOffset + 28, 0xFFFF0000);  // ImageBase
    Bytes large(0x10000, 'x');
    try {
        rebuild_with_packs(linked, large, large);
        FAIL() << "the rewrite let the image end past 4 GiB";
    } catch (const PeError& e) {
        EXPECT_NE(std::string(e.what()).find("the image in memory (ImageBase + SizeOfImage) would end at"),
                  std::string::npos)
            << e.what();
    }
}

// The entries' contents are empty, which the payload checks refuse; the names are all distinct.
TEST(CraftedPacks, TenThousandLongSimilarNamesAreNoDuplicates) {
    ScratchFolder folder;
    write_bytes(folder.file("many.pack"), many_entry_pack(10000));
    ProgramResult inspect = run_launcher_pack({"inspect", folder.file("many.pack")});
    EXPECT_EQ(inspect.err.find("has the name of"), std::string::npos) << inspect.err.substr(0, 2000);
    EXPECT_EQ(inspect.err.find("not a valid pack"), std::string::npos) << inspect.err.substr(0, 2000);
}

// Resource trees written byte by byte into a .rsrc section of 4096 bytes.
struct Tree {
    Bytes bytes = Bytes(4096, 0);
    void table(uint32_t at, uint16_t named, uint16_t ids) {
        put_u16(bytes, at + 12, named);
        put_u16(bytes, at + 14, ids);
    }
    void entry(uint32_t table, uint32_t index, uint32_t name, uint32_t target) {
        put_u32(bytes, table + 16 + 8 * index, name);
        put_u32(bytes, table + 16 + 8 * index + 4, target);
    }
    void data(uint32_t at, uint32_t offset, uint32_t size) {
        put_u32(bytes, at, kCraftedRsrcRva + offset);
        put_u32(bytes, at + 4, size);
    }
};

const uint32_t kDir = 0x80000000;

Tree looping_tree() {
    Tree t;
    t.table(0, 0, 1);
    t.entry(0, 0, 1, kDir | 0);
    return t;
}

Tree oversized_table_tree() {
    Tree t;
    t.table(0, 0, 0xFFFF);
    return t;
}

// Types 1 and 2 each with their own name and language tables, their data overlapping.
Tree overlapping_data_tree() {
    Tree t;
    t.table(0, 0, 2);
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t names = 0x100 + 0x40 * i, languages = names + 0x20, data = 0x300 + 0x10 * i;
        t.entry(0, i, i + 1, kDir | names);
        t.table(names, 0, 1);
        t.entry(names, 0, 1, kDir | languages);
        t.table(languages, 0, 1);
        t.entry(languages, 0, 0, data);
        t.data(data, 0x800 + 0x10 * i, 0x20);
    }
    return t;
}

// 200 types whose name tables all name their one entry with the same 1000-unit string.
Tree shared_name_tree() {
    Tree t;
    t.bytes.resize(0x10000, 0);
    const uint32_t types = 200, name = 0xC000;
    t.table(0, 0, types);
    for (uint32_t i = 0; i < types; ++i) {
        uint32_t names = 0x1000 + 0x30 * i;
        t.entry(0, i, i + 1, kDir | names);
        t.table(names, 1, 0);
        t.entry(names, 0, kDir | name, kDir | (names + 0x18));  // an empty language table
    }
    put_u16(t.bytes, name, 1000);
    return t;
}

TEST(ResourceReader, RefusesTreesThatWouldReadMoreThanTheirSection) {
    const struct {
        const char* what;
        Tree tree;
        const char* message;
    } cases[] = {
        {"a table that holds itself", looping_tree(), "refers to the table at offset 0 twice"},
        {"a table claiming 65535 entries", oversized_table_tree(), "claims 65535 entries, more than its section holds"},
        {"two resources sharing bytes", overlapping_data_tree(), "two resources' data overlap"},
        {"one name under every type", shared_name_tree(), "add up to more than its"},
    };
    for (const auto& c : cases) {
        try {
            PeImage image = parse_pe(image_with_rsrc(c.tree.bytes));
            read_resources(image);
            ADD_FAILURE() << c.what << ": read";
        } catch (const PeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

}  // namespace
