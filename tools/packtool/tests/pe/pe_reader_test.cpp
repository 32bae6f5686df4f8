// The PE reader and the resource writer, on the linked test image and on damaged copies of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "pe/pe_rebuild.h"
#include "pe/pe_resources.h"
#include "tests/pe/pe_test_support.h"

namespace {

PeImage fixture() { return parse_pe(read_bytes(PE_FIXTURE_EXE)); }

std::vector<std::string> labels(const std::vector<Resource>& resources) {
    std::vector<std::string> out;
    for (const Resource& r : resources)
        out.push_back(std::to_string(r.type.id) + " " + describe(r.name) + " " + std::to_string(r.language) + " " +
                      std::to_string(r.data.size()));
    return out;
}

Resource rcdata(const std::string& name, const std::string& contents) {
    return rcdata_resource(name, Bytes(contents.begin(), contents.end()));
}

TEST(PeReader, ReadsTheLinkedImagesHeadersAndResources) {
    PeImage image = fixture();
    EXPECT_EQ(image.machine, kMachineI386);
    EXPECT_EQ(image.optional.magic, kOptionalMagicPe32);
    std::vector<std::string> names;
    for (const Section& s : image.sections) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{".text", ".rdata", ".data", ".rsrc", ".reloc"}));
    EXPECT_EQ(labels(read_resources(image)),
              (std::vector<std::string>{"3 1 2057 9640", "14 101 2057 20", "24 1 1033 559"}));
}

// The checksum as osslsigncode computes it, an independent reader of the same field.
uint32_t osslsigncode_checksum(const std::string& path) {
    ProgramResult r = run_program(PE_OSSLSIGNCODE, {"verify", "-in", path});
    std::smatch m;
    std::string text = r.out + r.err;
    EXPECT_TRUE(std::regex_search(text, m, std::regex("Calculated PE checksum: *([0-9A-Fa-f]+)"))) << text;
    return m.empty() ? 0 : uint32_t(std::stoul(m[1], nullptr, 16));
}

TEST(PeReader, ChecksumAgreesWithOsslsigncode) {
    Bytes bytes = read_bytes(PE_FIXTURE_EXE);
    PeImage image = parse_pe(bytes);
    EXPECT_EQ(pe_checksum(bytes, checksum_offset(image)), osslsigncode_checksum(PE_FIXTURE_EXE));
    // An odd length (osslsigncode drops the last byte; Windows counts it as a word's low half).
    Bytes odd = bytes, padded = bytes;
    odd.push_back(0x5A);
    padded.insert(padded.end(), {0x5A, 0x00});
    EXPECT_EQ(pe_checksum(odd, checksum_offset(image)), pe_checksum(padded, checksum_offset(image)) - 1);
}

TEST(PeReader, EveryCutShortCopyIsRefusedWithAMessage) {
    Bytes whole = read_bytes(PE_FIXTURE_EXE);
    // Every length through the headers, then a spread over the sections' raw data.
    for (size_t length = 0; length < whole.size(); length += length < 0x400 ? 1 : 97) {
        Bytes cut(whole.begin(), whole.begin() + length);
        EXPECT_THROW(parse_pe(cut), PeError) << "length " << length;
    }
}

TEST(PeReader, RefusesWhatIsNotAPe32Image) {
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    Bytes badSignature = read_bytes(PE_FIXTURE_EXE);
    badSignature[get_u32(badSignature, 0x3C, "")] = 'X';
    Bytes farLfanew = read_bytes(PE_FIXTURE_EXE);
    put_u32(farLfanew, 0x3C, 0xFFFFFFF0);
    Bytes manyDirectories = read_bytes(PE_FIXTURE_EXE);
    put_u32(manyDirectories, parse_pe(manyDirectories).optionalHeaderOffset + 92, 0x7FFFFFFF);
    const Case cases[] = {
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "does not begin with \"MZ\""},
        {"a bad PE signature", badSignature, "no \"PE\" signature"},
        {"the PE header past the end", farLfanew, "past the end of the file"},
        {"a 64-bit image", read_bytes(PE_FIXTURE_EXE64), "PE32+"},
        {"too many data directories", manyDirectories, "data directories"},
    };
    for (const Case& c : cases) {
        try {
            parse_pe(c.bytes);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const PeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

// Whether every resource's data lies inside one section's raw data, as read_resources promises.
bool data_inside_sections(const PeImage& image, const std::vector<Resource>& resources) {
    uintptr_t file = reinterpret_cast<uintptr_t>(image.bytes.data());
    for (const Resource& r : resources) {
        if (r.data.empty()) continue;
        uintptr_t at = reinterpret_cast<uintptr_t>(r.data.data());
        if (at < file || at - file > image.bytes.size()) return false;
        uint64_t offset = at - file;
        auto holds = [&](const Section& s) {
            return offset >= s.pointerToRawData && fits(offset - s.pointerToRawData, r.data.size(), s.sizeOfRawData);
        };
        if (!std::any_of(image.sections.begin(), image.sections.end(), holds)) return false;
    }
    return true;
}

// A byte of the tree's tables, entries or names changed ends in PeError or in resources whose
// data lie inside the sections, never in a view past them (the sanitizer build also stops any
// read outside the file). Both ends occur, so the damage reaches the reader's checks.
TEST(PeReader, DamagedResourceTreesNeverReadOutsideTheFile) {
    Bytes whole = read_bytes(PE_FIXTURE_EXE);
    uint64_t tree = parse_pe(whole).sections[3].pointerToRawData;
    size_t refused = 0, read = 0;
    for (uint64_t at = tree; at < tree + 0x100; ++at) {
        for (uint8_t value : {0x00, 0x7F, 0xFF}) {
            Bytes damaged = whole;
            damaged[at] = value;
            try {
                PeImage image = parse_pe(damaged);
                EXPECT_TRUE(data_inside_sections(image, read_resources(image)))
                    << "byte " << at << " set to " << int(value);
                ++read;
            } catch (const PeError&) {
                ++refused;
            }
        }
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(read, 0u);
}

TEST(ResourceWriter, StoresNamesUpperCaseAndSortedBeforeIds) {
    PeImage image = fixture();
    std::vector<Resource> resources = read_resources(image);
    for (const char* name : {"zeta", "Alpha", "PACKX64", "packx86"}) put_resource(resources, rcdata(name, name));
    Resource numbered = rcdata("", "7");
    numbered.name = ResourceKey::of_id(7);
    put_resource(resources, numbered);

    PeImage rebuilt = parse_pe(rebuild_with_resources(image, resources));  // the resources are views into it
    std::vector<Resource> back = read_resources(rebuilt);
    EXPECT_EQ(labels(back),
              (std::vector<std::string>{"3 1 2057 9640", "10 \"ALPHA\" 0 5", "10 \"PACKX64\" 0 7", "10 \"PACKX86\" 0 7",
                                        "10 \"ZETA\" 0 4", "10 7 0 1", "14 101 2057 20", "24 1 1033 559"}));
}

TEST(ResourceWriter, ReplacesAResourceOfTheSameNameInAnyCase) {
    std::vector<Resource> resources;
    put_resource(resources, rcdata("PACKX64", "old"));
    put_resource(resources, rcdata("packx64", "new"));
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(std::string(resources[0].data.begin(), resources[0].data.end()), "new");
}

TEST(ResourceWriter, AlignsDataAndPointsAtItByRva) {
    std::vector<Resource> resources = {rcdata("A", "1"), rcdata("B", "22"), rcdata("C", "333")};
    const uint32_t rva = 0x7000;
    Bytes section = build_resource_section(resources, rva);
    // Three data entries, 16 bytes each, follow the tables and strings; each points 8-aligned.
    std::vector<uint32_t> seen;
    for (size_t at = 0; at + 16 <= section.size(); at += 4) {
        uint32_t target = get_u32(section, at, ""), size = get_u32(section, at + 4, "");
        if (target >= rva && target - rva < section.size() && size >= 1 && size <= 3 &&
            section[target - rva] == '0' + size)
            seen.push_back(target);
    }
    ASSERT_EQ(seen.size(), 3u);
    for (uint32_t target : seen) EXPECT_EQ(target % 8, 0u);
}

}  // namespace
