// The launcher icon file as the generator writes it: one 48 x 48, 32-bit DIB image with a real
// alpha channel and an AND mask that agrees with it, the same bytes on every run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr size_t kDirBytes = 22;
constexpr size_t kImageBytes = 9640;
constexpr size_t kHeaderBytes = 40;
constexpr size_t kPixelBytes = 48 * 48 * 4;
constexpr size_t kMaskRowBytes = 8;

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le(const std::vector<uint8_t>& bytes, size_t offset, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes.at(offset + i);
    return value;
}

class IconFile : public ::testing::Test {
  protected:
    void SetUp() override {
        icon = read_file(LAUNCHER_ICON_FILE);
        ASSERT_EQ(icon.size(), kDirBytes + kImageBytes) << LAUNCHER_ICON_FILE;
    }
    uint8_t alpha(int x, int row) const { return icon[pixels() + (row * 48 + x) * 4 + 3]; }
    bool mask_bit(int x, int row) const { return icon[mask() + row * kMaskRowBytes + x / 8] & (0x80 >> (x % 8)); }
    static size_t pixels() { return kDirBytes + kHeaderBytes; }
    static size_t mask() { return pixels() + kPixelBytes; }
    std::vector<uint8_t> icon;
};

struct Field {
    const char* name;
    size_t offset;
    int width;
    uint32_t expected;
};

TEST_F(IconFile, DirectoryAndBitmapHeaderFields) {
    const Field fields[] = {
        {"ICONDIR reserved", 0, 2, 0},
        {"ICONDIR type (icon)", 2, 2, 1},
        {"ICONDIR image count", 4, 2, 1},
        {"entry width", 6, 1, 48},
        {"entry height", 7, 1, 48},
        {"entry colour count", 8, 1, 0},
        {"entry reserved", 9, 1, 0},
        {"entry planes", 10, 2, 1},
        {"entry bits per pixel", 12, 2, 32},
        {"entry image size", 14, 4, kImageBytes},
        {"entry image offset", 18, 4, kDirBytes},
        {"biSize", 22, 4, 40},
        {"biWidth", 26, 4, 48},
        {"biHeight (image and mask)", 30, 4, 96},
        {"biPlanes", 34, 2, 1},
        {"biBitCount", 36, 2, 32},
        {"biCompression (BI_RGB)", 38, 4, 0},
        {"biClrUsed", 54, 4, 0},
    };
    for (const Field& f : fields) EXPECT_EQ(le(icon, f.offset, f.width), f.expected) << f.name;
}

TEST_F(IconFile, AlphaIsRealWithSmoothEdges) {
    int clear = 0, opaque = 0, partial = 0;
    for (int row = 0; row < 48; ++row) {
        for (int x = 0; x < 48; ++x) {
            const uint8_t a = alpha(x, row);
            (a == 0 ? clear : a == 255 ? opaque : partial)++;
        }
    }
    EXPECT_GT(clear, 200) << "the shape should leave transparent corners";
    EXPECT_GT(opaque, 1000) << "the shape should fill most of the square";
    EXPECT_GT(partial, 40) << "the edge should be anti-aliased";
    // The corners of the square lie outside the shield.
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(47, 47), 0);
    EXPECT_EQ(alpha(24, 24), 255);
}

TEST_F(IconFile, MaskMarksExactlyTheClearPixels) {
    for (int row = 0; row < 48; ++row) {
        for (int x = 0; x < 48; ++x) {
            EXPECT_EQ(mask_bit(x, row), alpha(x, row) == 0) << "pixel " << x << ", DIB row " << row;
        }
        for (size_t pad = 6; pad < kMaskRowBytes; ++pad)
            EXPECT_EQ(icon[mask() + row * kMaskRowBytes + pad], 0) << "row padding, row " << row;
    }
}

TEST_F(IconFile, RowsRunBottomUp) {
    // The shield's point is at the bottom of the picture: the first DIB rows (the bottom) hold
    // fewer visible pixels than the last ones (the top, where the shield is widest).
    auto visible = [this](int row) {
        int n = 0;
        for (int x = 0; x < 48; ++x) n += alpha(x, row) != 0;
        return n;
    };
    EXPECT_LT(visible(4), visible(40));
}

TEST(IconGenerator, WritesTheSameBytesEveryRun) {
    if (std::string(LAUNCHER_ICON_SOURCE) != "")
        GTEST_SKIP() << "this build takes its icon from " << LAUNCHER_ICON_SOURCE << ", not from the generator";
    const std::string copy = ::testing::TempDir() + "icon_again.ico";
    ASSERT_EQ(std::system(("\"" ICON_GENERATOR "\" \"" + copy + "\"").c_str()), 0);
    EXPECT_EQ(read_file(copy), read_file(LAUNCHER_ICON_FILE));
    std::remove(copy.c_str());
}

TEST(IconGenerator, RefusesAnUnwritablePath) {
    const std::string command = "\"" ICON_GENERATOR "\" /nonexistent-folder/icon.ico 2>/dev/null";
    EXPECT_NE(std::system(command.c_str()), 0);
}

}  // namespace
