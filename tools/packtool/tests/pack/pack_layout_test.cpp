#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>

#include "commands/pack_command.h"
#include "pack/pack_layout.h"
#include "common/byte_order.h"
#include "tests/support/test_files.h"

namespace {

uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t offset) { return le32_at(&bytes[offset]); }

// The name field: the name in UTF-16LE, its NUL, zero bytes to 520.
std::vector<uint8_t> expected_name_field(const std::string& asciiName) {
    std::vector<uint8_t> field(520, 0);
    for (size_t i = 0; i < asciiName.size(); ++i) field[2 * i] = static_cast<uint8_t>(asciiName[i]);
    return field;
}

std::vector<uint8_t> inflate(const std::vector<uint8_t>& pack, size_t offset, uint32_t size) {
    std::vector<uint8_t> out(1024);
    uLongf length = out.size();
    EXPECT_EQ(uncompress(out.data(), &length, pack.data() + offset, size), Z_OK);
    out.resize(length);
    return out;
}

// A longer name first, so that a writer that reuses one name buffer would leave its tail
// behind the shorter second name.
TEST(PackLayout, MatchesHandComputedOffsets) {
    ScratchFolder folder;
    PackRequest request;
    request.mainName = "b.exe";
    request.outputPath = folder.file("out.pack");
    request.compressor = Compressor::Zlib;
    request.unchecked = true;  // text files: only the layout matters here
    request.sources = {{folder.write("longer-name.dll", text_bytes("first")), "longer-name.dll"},
                       {folder.write("b.exe", text_bytes("second file")), "b.exe"}};
    std::ostringstream out, err;
    ASSERT_EQ(make_pack(request, out, err), 0) << err.str();
    std::vector<uint8_t> pack = read_bytes(request.outputPath);

    const std::vector<uint8_t> mainName = {'b', 0, '.', 0, 'e', 0, 'x', 0, 'e', 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(pack.begin(), pack.begin() + 12), mainName);
    EXPECT_EQ(u32_at(pack, 12), 2u);  // entry count

    const size_t first = 16;
    uint32_t firstSize = u32_at(pack, first);
    EXPECT_EQ(std::vector<uint8_t>(pack.begin() + first + 4, pack.begin() + first + 524),
              expected_name_field("longer-name.dll"));
    EXPECT_EQ(inflate(pack, first + 524, firstSize), text_bytes("first"));

    const size_t second = first + 524 + firstSize;
    uint32_t secondSize = u32_at(pack, second);
    EXPECT_EQ(std::vector<uint8_t>(pack.begin() + second + 4, pack.begin() + second + 524),
              expected_name_field("b.exe"));
    EXPECT_EQ(inflate(pack, second + 524, secondSize), text_bytes("second file"));
    EXPECT_EQ(pack.size(), second + 524 + secondSize);  // nothing after the last entry
}

TEST(PackLayout, SizeIsCountedPastFourGibibytes) {
    const uint64_t header = 2 * 5 + 2 + 4;  // a five-unit main name
    const uint64_t fillsExactly = kMaxPackBytes - header - 524;
    EXPECT_EQ(pack_size(5, {fillsExactly}), kMaxPackBytes);
    EXPECT_GT(pack_size(5, {fillsExactly + 1}), kMaxPackBytes);
    EXPECT_GT(pack_size(5, {0xFFFFFFFFu, 0xFFFFFFFFu}), kMaxPackBytes);  // no 32-bit wrap
}

}  // namespace
