// launcher-pack embed on the real linked test image, read back by this tool's reader, by
// wrestool and objdump, and run under Wine.
#include <gtest/gtest.h>

#include <sstream>

#include "pe/pe_resources.h"
#include "tests/pe/pe_test_support.h"

namespace {

// Looks a pack up by type RT_RCDATA and string name. describe() puts a string name in double
// quotes, so the wanted name is quoted before the comparison: PACKX64 is compared as "PACKX64"
// with its quotes. A resource with a numeric name is passed over. The result points into the
// vector that was passed in, so that vector must outlive it.
const Resource* find_pack(const std::vector<Resource>& resources, const char* name) {
    // The first match in list order wins, so a duplicate would go unseen here; the tests catch one
    // by checking the total number of resources as well.
    for (const Resource& r : resources)
        if (r.type.id == kRtRcdata && r.name.named && describe(r.name) == std::string("\"") + name + "\"") return &r;
    return nullptr;
}

// Full round trip through the tool's own reader: both packs come back byte for byte, and each
// resource the linker put in is still there with the same type, name, language and data.
TEST(Embed, AddsBothPacksAndKeepsTheLinkedResources) {
    ScratchFolder folder;
    std::string released = embed_into_fixture(folder, sample_pack_x64(), sample_pack_x86());
    PeImage image = parse_pe(read_bytes(released));
    std::vector<Resource> resources = read_resources(image);
    // Three linked resources (icon, group icon, manifest) plus two packs make five. A pack added
    // twice or a linked resource dropped changes this number.
    ASSERT_EQ(resources.size(), 5u);
    // These two are ASSERT rather than EXPECT because the lines after them dereference the
    // pointers; a missing pack has to end the test here.
    ASSERT_NE(find_pack(resources, "PACKX64"), nullptr);
    ASSERT_NE(find_pack(resources, "PACKX86"), nullptr);
    EXPECT_EQ(find_pack(resources, "PACKX64")->data, sample_pack_x64());
    EXPECT_EQ(find_pack(resources, "PACKX86")->data, sample_pack_x86());
    PeImage linkedImage = parse_pe(read_bytes(PE_FIXTURE_EXE));  // the resources are views into it
    std::vector<Resource> linked = read_resources(linkedImage);
    // Order is not compared, since the packs may sort in between the linked resources: each linked
    // resource only has to turn up somewhere among the new ones, equal in all four parts.
    for (const Resource& before : linked) {
        bool kept = false;
        for (const Resource& after : resources)
            kept = kept || (same_key(after.type, before.type) && same_key(after.name, before.name) &&
                            after.language == before.language && after.data == before.data);
        EXPECT_TRUE(kept) << "lost type " << before.type.id << " " << describe(before.name);
    }
}

// The same result seen by a reader that shares no code with the tool, so an error made alike in
// the tool's writer and reader can't hide.
TEST(Embed, WrestoolListsExactlyTheFiveResources) {
    ScratchFolder folder;
    Bytes x64 = sample_pack_x64(), x86 = sample_pack_x86();
    std::string released = embed_into_fixture(folder, x64, x86);
    ProgramResult listing = run_program(PE_WRESTOOL, {"-l", released});
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    std::istringstream lines(listing.out);
    std::vector<std::string> seen;
    // Keeps only the type, name and language of each line and cuts what follows " [", which can
    // vary with the layout. A line without " [" gives npos and is kept whole.
    for (std::string line; std::getline(lines, line);) seen.push_back(line.substr(0, line.find(" [")));
    // The order counts here: types ascend (3, 10, 10, 14, 24) and PACKX64 comes before PACKX86.
    // Languages are decimal: 2057 is 0x0809 and 1033 is 0x0409, the forms in which inspect prints
    // them.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"--type=3 --name=1 --language=2057", "--type=10 --name='PACKX64' --language=0",
                                        "--type=10 --name='PACKX86' --language=0",
                                        "--type=14 --name=101 --language=2057", "--type=24 --name=1 --language=1033"}));
    // wrestool's own extraction gives the packs back byte for byte.
    for (const auto& [name, pack] : {std::pair{"PACKX64", x64}, std::pair{"PACKX86", x86}}) {
        std::string out = folder.file(std::string(name) + ".out");
        // A shell is needed only to redirect the raw output to a file. The paths go in as $0, $1
        // and $2 and are expanded inside quotes, so a space in one of them does no harm; only the
        // fixed pack name is spliced into the script text.
        ProgramResult extracted =
            run_program("/bin/sh", {"-c", std::string("\"$0\" -x --raw --type=10 --name=") + name + " \"$1\" > \"$2\"",
                                    PE_WRESTOOL, released, out});
        ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
        EXPECT_EQ(read_bytes(out), pack) << name;
    }
}

// A larger .rsrc pushes .reloc to a new address and file offset, and several header fields depend
// on both. Each is recomputed here from the section table and compared with what embed wrote.
TEST(Embed, KeepsRelocLastAndTheHeadersConsistent) {
    ScratchFolder folder;
    std::string released = embed_into_fixture(folder, sample_pack_x64(), sample_pack_x86());
    Bytes bytes = read_bytes(released);
    PeImage before = parse_pe(read_bytes(PE_FIXTURE_EXE)), after = parse_pe(bytes);

    // The indexes 3 and 4 below are valid only with five sections, so another count ends the test
    // here.
    ASSERT_EQ(after.sections.size(), 5u);
    const Section& rsrc = after.sections[3];
    const Section& reloc = after.sections[4];
    EXPECT_EQ(reloc.name, ".reloc");
    // .reloc starts on the first 0x1000 page after .rsrc. For instance, .rsrc at 0x5000 with size
    // 0x1234 ends at 0x6234, so .reloc goes to 0x7000. The cast to 64 bits keeps the sum from
    // wrapping.
    EXPECT_EQ(reloc.virtualAddress, align_up(uint64_t(rsrc.virtualAddress) + rsrc.virtualSize, 0x1000));
    // In the file the two sections touch, and .rsrc is padded to whole 0x200 blocks, so .reloc
    // starts on a block boundary if .rsrc does.
    EXPECT_EQ(reloc.pointerToRawData, rsrc.pointerToRawData + rsrc.sizeOfRawData);
    EXPECT_EQ(rsrc.sizeOfRawData % 0x200, 0u);
    // Nothing may follow .reloc: the file ends exactly where its raw data ends.
    EXPECT_EQ(bytes.size(), uint64_t(reloc.pointerToRawData) + reloc.sizeOfRawData);
    const Section& oldReloc = before.sections[4];
    // The relocation data moves but does not change, so its bytes must equal those in the linked
    // image, read at their old offset.
    EXPECT_TRUE(std::equal(bytes.begin() + reloc.pointerToRawData, bytes.end(),
                           before.bytes.begin() + oldReloc.pointerToRawData));
    // The loader finds relocations and resources through the data directories, not by section
    // name, so both entries have to follow the sections to their new addresses.
    EXPECT_EQ(directory(after, kDirBaseReloc).rva, reloc.virtualAddress);
    EXPECT_EQ(directory(after, kDirBaseReloc).size, directory(before, kDirBaseReloc).size);
    EXPECT_EQ(directory(after, kDirResource).rva, rsrc.virtualAddress);
    EXPECT_EQ(directory(after, kDirResource).size, rsrc.virtualSize);
    // SizeOfImage is the end of the last section rounded up to a page; it has to grow with the
    // move or the last section would lie outside the image.
    EXPECT_EQ(after.optional.sizeOfImage, align_up(uint64_t(reloc.virtualAddress) + reloc.virtualSize, 0x1000));
    // Only .rsrc changed its raw size, so the total changes by just that difference: the old size
    // is taken out and the new one put in.
    EXPECT_EQ(after.optional.sizeOfInitializedData,
              before.optional.sizeOfInitializedData - before.sections[3].sizeOfRawData + rsrc.sizeOfRawData);
    EXPECT_EQ(after.optional.checkSum, pe_checksum(bytes, checksum_offset(after)));

    ProgramResult objdump = run_program(PE_OBJDUMP, {"-p", "-h", released});
    ASSERT_EQ(objdump.exitCode, 0) << objdump.err;
    // objdump prints the section it finds each directory in, so a directory address left at its
    // old value would show up under another section name or none.
    EXPECT_NE(objdump.out.find("Base Relocation Directory [.reloc]"), std::string::npos) << objdump.out;
    EXPECT_NE(objdump.out.find("Resource Directory [.rsrc]"), std::string::npos);
}

// osslsigncode prints "Current" and "Calculated" checksums when they differ, one line when not.
TEST(Embed, ChecksumMatchesOsslsigncodesComputation) {
    ScratchFolder folder;
    std::string released = embed_into_fixture(folder, sample_pack_x64(), sample_pack_x86());
    PeImage image = parse_pe(read_bytes(released));
    char stored[16];
    // Eight upper-case digits with leading zeros, to match the way osslsigncode prints the value:
    // 0x1A2B3 becomes 0001A2B3.
    snprintf(stored, sizeof stored, "%08X", image.optional.checkSum);
    ProgramResult verify = run_program(PE_OSSLSIGNCODE, {"verify", "-in", released});
    // The exit code is not checked, because the image carries no signature to verify; only the
    // printed checksum matters, on whichever stream it comes.
    std::string text = verify.out + verify.err;
    EXPECT_NE(text.find(std::string("PE checksum   : ") + stored), std::string::npos) << text;
    EXPECT_EQ(text.find("Calculated PE checksum"), std::string::npos) << text;
    // A checksum field left at zero means that none was set, so a match of zeros must not count as
    // a pass.
    EXPECT_NE(image.optional.checkSum, 0u);
}

// Embedding has to be reproducible: two runs in different folders must give identical files, so
// neither a path nor the time may reach the output.
TEST(Embed, SameInputsGiveTheSameBytesAndReEmbeddingReplacesThePacks) {
    ScratchFolder first, second, again;
    Bytes one = read_bytes(embed_into_fixture(first, sample_pack_x64(), sample_pack_x86()));
    EXPECT_EQ(read_bytes(embed_into_fixture(second, sample_pack_x64(), sample_pack_x86())), one);

    // Embedding into an already embedded image swaps the packs and adds nothing (--unchecked:
    // each pack is now in the other processor's slot, which embed would refuse).
    write_bytes(again.file("x64.pack"), sample_pack_x86());
    write_bytes(again.file("x86.pack"), sample_pack_x64());
    // The input is released.exe from the first folder, where embed_into_fixture left it, so this
    // run starts from an image that already holds both packs.
    ProgramResult r =
        run_launcher_pack({"embed", "--unchecked", "--image", first.file("released.exe"), "--x64",
                           again.file("x64.pack"), "--x86", again.file("x86.pack"), "-o", again.file("swapped.exe")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    PeImage resourcesImage = parse_pe(read_bytes(again.file("swapped.exe")));  // the resources are views into it
    std::vector<Resource> resources = read_resources(resourcesImage);
    // Still five, not seven: a pack with the same type and name is replaced.
    EXPECT_EQ(resources.size(), 5u);
    EXPECT_EQ(find_pack(resources, "PACKX64")->data, sample_pack_x86());
    EXPECT_EQ(find_pack(resources, "PACKX86")->data, sample_pack_x64());
}

// The test image prints the size and first bytes of the resource that FindResourceW finds for
// "packx86": the rewritten image loads, and its lower-case lookup finds the upper-case name.
TEST(Embed, RewrittenImageRunsAndFindsItsPackUnderWine) {
    if (std::string(PE_WINE).empty()) GTEST_SKIP() << "wine is not installed";
    ScratchFolder folder;
    Bytes x86 = sample_pack_x86();
    std::string released = embed_into_fixture(folder, sample_pack_x64(), x86);
    // $0 is wine, $1 the scratch folder and $2 the image. The prefix lives in the scratch folder,
    // so the user's own is not touched, and the empty overrides turn off mscoree and mshtml, which
    // keeps wine from offering to install them. The exit code is saved before wineserver -k, which
    // would overwrite $?, and that command stops the server so that it doesn't outlive the test.
    std::string script =
        "export WINEPREFIX=\"$1/prefix\" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree=;mshtml=';"
        "\"$0\" \"$2\" > \"$1/run.out\" 2>/dev/null; code=$?; wineserver -k; exit $code";
    ProgramResult r = run_program("/bin/sh", {"-c", script, PE_WINE, folder.file(""), released});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole output must be the size in decimal, a colon, the first 16 bytes of the x86 pack
    // and one newline; any further output fails the comparison.
    std::string expected = std::to_string(x86.size()) + ":" + std::string(x86.begin(), x86.begin() + 16) + "\n";
    Bytes printed = read_bytes(folder.file("run.out"));
    EXPECT_EQ(std::string(printed.begin(), printed.end()), expected);
}

struct Refusal {
    const char* what;
    std::string image;  // the file given as --image
    bool brokenPack;    // the x86 pack has a damaged stream
    const char* message;
    bool unchecked = true;  // --unchecked: any image, to reach the rewrite's own refusals
};

// A linked image that 'inspect --unsigned' would refuse once embedded: embed refuses it with
// inspect's own words.
struct RefusedLinkedImage {
    const char* what;
    // Damages the bytes in place, at offsets taken from the undamaged image. It must not change
    // the length, or those offsets would no longer fit.
    void (*patch)(Bytes& bytes, const PeImage& image);
    const char* message;
};

// The Name field of a 20-byte import descriptor comes after three 4-byte fields, so it starts at
// byte 12.
const uint32_t kImportDescriptorName = 12;

// Each row breaks one fact. The numbers added to optionalHeaderOffset are field offsets in the PE
// optional header: 40 is the major OS version, 44 the major image version, 68 the subsystem and 70
// DllCharacteristics, where 0x8140 with NO_SEH (0x0400) gives 0x8540. Section indexes follow the
// linked order .text, .rdata, .data, .rsrc, .reloc.
const RefusedLinkedImage kRefusedLinkedImages[] = {
    {"a zero-size manifest",
     [](Bytes& b, const PeImage& i) {
         uint64_t rsrc = i.sections[3].pointerToRawData;
         // Finds the manifest by its size, 559, instead of walking the resource tree, looking at
         // each aligned 4-byte value in the first 0x200 bytes. The message says resource 5 though
         // the linked image holds only three: embed judges the image as it would be with both
         // packs, where the manifest comes last.
         for (uint64_t at = rsrc; at < rsrc + 0x200; at += 4)
             if (get_u32(b, at, "") == 559) put_u32(b, at, 0);  // the manifest's data entry
     },
     "resource 5: expected RT_MANIFEST 1 language 0x0409, 559 bytes, found RT_MANIFEST 1 language 0x0409, 0 bytes"},
    {"an import directory outside every section",
     [](Bytes& b, const PeImage& i) { put_u32(b, i.directoriesOffset + 8 * kDirImport, 0x7FFF0000); },
     "the import directory lies outside the raw data of every section"},
    {"an imported library's name outside every section",
     [](Bytes& b, const PeImage& i) {
         // 20 is the length of one descriptor, the number of bytes that must be readable there.
         // Only the first library's name is broken; the directory itself stays valid, which sets
         // this row apart from the one before.
         uint64_t descriptor = rva_to_offset(i, directory(i, kDirImport).rva, 20, "the import directory");
         put_u32(b, descriptor + kImportDescriptorName, 0x7FFF0000);
     },
     "an imported library's name lies outside the sections"},
    {"a console subsystem", [](Bytes& b, const PeImage& i) { put_u16(b, i.optionalHeaderOffset + 68, 3); },
     "subsystem: expected 2 (Windows GUI), found 3"},
    {"a renamed section",
     [](Bytes& b, const PeImage& i) { std::copy_n(".bss\0\0\0\0", 8, b.begin() + i.sections[2].headerOffset); },
     "sections: expected .text .rdata .data .rsrc .reloc, found .text .rdata .bss .rsrc .reloc"},
    {"another OS version", [](Bytes& b, const PeImage& i) { put_u16(b, i.optionalHeaderOffset + 40, 5); },
     "OS version: expected 6.0, found 5.0"},
    {"another image version", [](Bytes& b, const PeImage& i) { put_u16(b, i.optionalHeaderOffset + 44, 1); },
     "image version: expected 0.0, found 1.0"},
    {"DllCharacteristics with NO_SEH",
     [](Bytes& b, const PeImage& i) { put_u16(b, i.optionalHeaderOffset + 70, 0x8540); },
     "DllCharacteristics: expected 0x8140, found 0x8540"},
    {"a .reloc that would end past 4 GiB once moved",
     [](Bytes& b, const PeImage& i) {
         // The linked image is still consistent: .reloc ends at exactly 0xFFFFF000, and
         // SizeOfImage says the same. Once the packs push .reloc up by even one page, its end
         // reaches 0x100000000, which no longer fits in 32 bits. The message is cut before the
         // number because that depends on the size of the packs.
         const Section& reloc = i.sections[4];
         put_u32(b, reloc.headerOffset + 8, 0xFFFFF000 - reloc.virtualAddress);  // its VirtualSize
         put_u32(b, i.optionalHeaderOffset + kOptSizeOfImage, 0xFFFFF000);
     },
     "section .reloc would end at "},
};

TEST(Embed, RefusesALinkedImageThatInspectWouldRefuseAndWritesNothing) {
    ScratchFolder folder;
    Bytes linked = read_bytes(PE_FIXTURE_EXE);
    PeImage image = parse_pe(linked);
    write_bytes(folder.file("x64.pack"), sample_pack_x64());
    write_bytes(folder.file("x86.pack"), sample_pack_x86());
    for (const RefusedLinkedImage& c : kRefusedLinkedImages) {
        Bytes broken = linked;
        c.patch(broken, image);
        fix_checksum(broken);
        std::string path = folder.file("linked.exe"), out = folder.file("out.exe");
        write_bytes(path, broken);
        ProgramResult r = run_launcher_pack({"embed", "--unchecked", "--image", path, "--x64", folder.file("x64.pack"),
                                             "--x86", folder.file("x86.pack"), "-o", out});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.err.find("launcher-pack: " + path + ": "), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(file_exists(out)) << c.what;
    }
}

TEST(Embed, RefusesWhatItCannotReleaseAndWritesNothing) {
    ScratchFolder folder;
    write_bytes(folder.file("text.exe"), Bytes{'n', 'o', 't', ' ', 'P', 'E'});
    Bytes whole = read_bytes(PE_FIXTURE_EXE);
    write_bytes(folder.file("cut.exe"), Bytes(whole.begin(), whole.begin() + whole.size() / 2));
    sign(PE_FIXTURE_EXE, folder.file("signed.exe"));
    Bytes foreignLast = whole;
    PeImage image = parse_pe(whole);
    std::copy_n(".extra\0\0", 8, foreignLast.begin() + image.sections[4].headerOffset);
    write_bytes(folder.file("foreign.exe"), foreignLast);
    Bytes otherCode = whole;
    otherCode[image.sections[0].pointerToRawData + 16] ^= 0x01;  // one bit of .text
    write_bytes(folder.file("other-code.exe"), otherCode);

    const Refusal cases[] = {
        {"not a PE file", folder.file("text.exe"), false, "does not begin with \"MZ\""},
        {"a 64-bit image", PE_FIXTURE_EXE64, false, "PE32+"},
        {"a signed image", folder.file("signed.exe"), false, "the image is signed"},
        {"a cut-short image", folder.file("cut.exe"), false, "past the end of the file"},
        {"a section other than .reloc after .rsrc", folder.file("foreign.exe"), false, "only .reloc may follow"},
        {"a pack that does not inflate", PE_FIXTURE_EXE, true, "refusing to embed", false},
        {"a launcher whose code differs from the build's", folder.file("other-code.exe"), false,
         "is not this build's linked launcher: its SHA-256 is ", false},
    };
    Bytes broken = sample_pack_x86();
    broken[broken.size() - 3] ^= 0xFF;  // inside the last entry's Adler-32
    write_bytes(folder.file("x64.pack"), sample_pack_x64());
    write_bytes(folder.file("good.pack"), sample_pack_x86());
    write_bytes(folder.file("broken.pack"), broken);
    for (const Refusal& c : cases) {
        std::string out = folder.file("out.exe");
        std::string x86 = folder.file(c.brokenPack ? "broken.pack" : "good.pack");
        std::vector<std::string> args = {"embed", "--image", c.image, "--x64", folder.file("x64.pack"),
                                         "--x86", x86,       "-o",    out};
        if (c.unchecked) args.push_back("--unchecked");
        ProgramResult r = run_launcher_pack(args);
        EXPECT_NE(r.exitCode, 0) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.brokenPack ? x86 : c.image), std::string::npos) << c.what << " names no file: " << r.err;
        EXPECT_FALSE(file_exists(out)) << c.what;
    }
}

// The counterpart of the refusals above: --unchecked skips the check of the packs, which lets
// other tests build images with a bad pack.
TEST(Embed, UncheckedEmbedsABrokenPackAsItIs) {
    ScratchFolder folder;
    Bytes broken = {'n', 0, 'o', 0};  // no NUL, no count: not a pack at all
    write_bytes(folder.file("x64.pack"), sample_pack_x64());
    write_bytes(folder.file("x86.pack"), broken);
    ProgramResult r = run_launcher_pack({"embed", "--image", PE_FIXTURE_EXE, "--x64", folder.file("x64.pack"), "--x86",
                                         folder.file("x86.pack"), "-o", folder.file("out.exe"), "--unchecked"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    PeImage resourcesImage = parse_pe(read_bytes(folder.file("out.exe")));  // the resources are views into it
    std::vector<Resource> resources = read_resources(resourcesImage);
    ASSERT_NE(find_pack(resources, "PACKX86"), nullptr);
    // The size must survive too: four bytes in, four bytes out, with no alignment padding counted
    // as data.
    EXPECT_EQ(find_pack(resources, "PACKX86")->data, broken);
}

}  // namespace
