// The writers of a release's own resources: the version resource, byte for byte as llvm-rc
// compiles the build's template, and the icon, whose images go from an .ico file to an icon
// group and back unchanged.
#include <gtest/gtest.h>

#include "pe/ico_file.h"
#include "pe/pe_icons.h"
#include "pe/pe_image.h"
#include "pe/pe_version.h"
#include "pe/res_file.h"
#include "pe/version_block.h"
#include "tests/pe/pe_test_support.h"

namespace {

Resource first_of_type(const std::vector<Resource>& resources, uint16_t type) {
    for (const Resource& r : resources)
        if (!r.type.named && r.type.id == type) return r;
    ADD_FAILURE() << "no resource of type " << type;
    return {};
}

TEST(VersionBlockWriter, WritesWhatLlvmRcCompilesFromTheBuildsTemplate) {
    Resource built = first_of_type(read_res_file(read_bytes(PE_VERSION_RES)), kRtVersion);
    Bytes block(built.data.begin(), built.data.end());
    VersionResource read = read_version_block(block.data(), block.size());
    EXPECT_EQ(write_version_block(read), block);
}

TEST(VersionBlockWriter, GivesBackWhatItWasGiven) {
    VersionResource v;
    v.fileVersion = VersionNumber{2, 1, 0, 7};
    v.productVersion = VersionNumber{65535, 0, 0, 1};
    v.stringTable = u"080904B0";
    v.texts = {{u"ProductName", u"Vendor Tool"}, {u"OriginalFilename", u"Tool-setup.exe"}, {u"CompanyName", u"V"},
               {u"LegalCopyright", u"\u00A9 2027 Vendor Ltd"}, {u"InternalName", u""}};
    Bytes block = write_version_block(v);
    EXPECT_EQ(block.size() % 4, 0u);
    VersionResource back = read_version_block(block.data(), block.size());
    EXPECT_EQ(back.fileVersion, v.fileVersion);
    EXPECT_EQ(back.productVersion, v.productVersion);
    EXPECT_EQ(back.stringTable, v.stringTable);
    EXPECT_EQ(back.texts, v.texts);
    EXPECT_EQ(write_version_block(back), block);
}

// An .ico file of images of two sizes, the second a PNG stream.
Bytes two_image_icon() {
    PeImage image = parse_pe(read_bytes(PE_FIXTURE_EXE));
    Resource dib = first_of_type(read_resources(image), kRtIcon);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                 0,    0,   1,   0,   0,    0,    1,    0,    8, 6, 0, 0, 0};
    std::vector<Bytes> images = {Bytes(dib.data.begin(), dib.data.end()), png};
    Bytes ico = {0, 0, 1, 0, 2, 0};
    uint32_t offset = 6 + 16 * 2;
    const uint8_t sizes[2] = {48, 0};
    for (size_t i = 0; i < 2; ++i) {
        Bytes entry = {sizes[i], sizes[i], 0, 0, 1, 0, 32, 0};
        for (uint32_t v : {uint32_t(images[i].size()), offset})
            for (int b = 0; b < 4; ++b) entry.push_back(uint8_t(v >> (8 * b)));
        ico.insert(ico.end(), entry.begin(), entry.end());
        offset += uint32_t(images[i].size());
    }
    for (const Bytes& image : images) ico.insert(ico.end(), image.begin(), image.end());
    return ico;
}

TEST(IcoFile, ItsImagesBecomeAnIconGroupAndComeBackUnchanged) {
    std::vector<IconFileImage> images = read_ico_file(two_image_icon());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[1].width, 0);  // 256
    std::vector<Resource> resources = icon_resources(images, ResourceKey::of_id(101), 0x0809);
    ASSERT_EQ(resources.size(), 3u);
    EXPECT_EQ(describe_icon(icon_images(resources)), "48x48 32-bit DIB, 256x256 32-bit PNG");
    std::optional<std::vector<IconFileImage>> back = read_icon_group(resources);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ((*back)[i].data, images[i].data);
        EXPECT_EQ((*back)[i].width, images[i].width);
        EXPECT_EQ((*back)[i].bitCount, images[i].bitCount);
    }
    EXPECT_FALSE(read_icon_group({}));
}

TEST(IcoFile, RefusesWhatIsNoIconFile) {
    Bytes ico = two_image_icon();
    const std::pair<const char*, Bytes> cases[] = {
        {"a cursor", [&] { Bytes b = ico; b[2] = 2; return b; }()},
        {"no image", [&] { Bytes b = ico; b[4] = 0; return b; }()},
        {"cut short", Bytes(ico.begin(), ico.end() - 1)},
        {"a PNG file", Bytes(ico.begin() + 6 + 32 + 0, ico.begin() + 6 + 32 + 4)},
    };
    for (const auto& [what, bytes] : cases) EXPECT_THROW(read_ico_file(bytes), PeError) << what;
}

}  // namespace
