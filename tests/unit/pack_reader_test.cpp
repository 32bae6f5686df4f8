#include <gtest/gtest.h>

#include "launcher/pack_reader.h"
#include "test_packs.h"

namespace {

bool accepted(const std::string& pack, PackHeader* header) {
    return pack_check(reinterpret_cast<const uint8_t*>(pack.data()), static_cast<uint32_t>(pack.size()), header);
}

bool accepted(const std::string& pack) {
    PackHeader header;
    return accepted(pack, &header);
}

std::string valid_pack() { return make_pack(u"tool.exe", {entry_of(u"a.dll", "aaaa"), entry_of(u"tool.exe", "tool")}); }

}  // namespace

TEST(PackCheck, AnEmptyPackIsTheHeaderAlone) {
    std::string pack = make_pack(u"tool.exe", {});
    ASSERT_EQ(pack.size(), 2u * 8 + 6);
    PackHeader header;
    ASSERT_TRUE(accepted(pack, &header));
    EXPECT_EQ(header.mainNameUnits, 8u);
    EXPECT_EQ(header.entryCount, 0u);
    EXPECT_EQ(header.firstEntryOffset, 22u);
}

TEST(PackCheck, ReadsEntriesAtOddOffsets) {
    // A 3-unit main name puts the first entry at 12; a 5-byte stream puts the second at odd 541.
    TestEntry first{u"a", "12345", ""};
    first.storedSize = 5;
    std::string pack = make_pack(u"abc", {first, entry_of(u"b", "second")});
    // The first "stream" isn't zlib data; the check doesn't inflate.
    PackHeader header;
    ASSERT_TRUE(accepted(pack, &header));
    PackEntry second = pack_entry_at(reinterpret_cast<const uint8_t*>(pack.data()), 12 + 524 + 5);
    EXPECT_EQ(second.offset % 2, 1u);
    EXPECT_EQ(second.compressedSize, zlib_stream("second").size());
    char16_t name[kNameFieldUnits];
    copy_name(name, second.nameField, kNameFieldUnits);
    EXPECT_EQ(std::u16string(name), u"b");
}

TEST(PackCheck, RefusesWhatWouldReadOutsideThePackOrLeaveTheFolder) {
    std::string valid = valid_pack();
    std::string noMainNul = utf16le(u"tool.exe");
    std::string countCut = utf16le(u"tool.exe") + std::string(2, '\0') + std::string(3, '\0');
    std::string countTooLarge = valid;
    countTooLarge[18] = 3;
    std::string countTooSmall = valid;
    countTooSmall[18] = 1;
    std::string sizePastEnd = valid;
    sizePastEnd[22] = static_cast<char>(0xFF);
    TestEntry noNul{std::u16string(260, u'n'), zlib_stream("x"), ""};

    struct Case {
        const char* what;
        std::string pack;
    } cases[] = {
        {"empty resource", ""},
        {"main name without its NUL", noMainNul},
        {"entry count cut short", countCut},
        {"entry count larger than the entries", countTooLarge},
        {"entry count smaller than the entries", countTooSmall},
        {"compressed size past the end", sizePastEnd},
        {"entry header cut short", valid.substr(0, 22 + 300)},
        {"stream cut short", valid.substr(0, valid.size() - 1)},
        {"name field without a NUL", make_pack(u"tool.exe", {noNul})},
        {"entry name with a backslash", make_pack(u"tool.exe", {entry_of(u"..\\evil.dll", "x")})},
        {"entry name with a slash", make_pack(u"tool.exe", {entry_of(u"sub/evil.dll", "x")})},
        {"entry name with a colon", make_pack(u"tool.exe", {entry_of(u"C:evil.dll", "x")})},
        {"empty entry name", make_pack(u"tool.exe", {entry_of(u"", "x")})},
        {"entry name \".\"", make_pack(u"tool.exe", {entry_of(u".", "x")})},
        {"entry name \"..\"", make_pack(u"tool.exe", {entry_of(u"..", "x")})},
        {"main name with a folder", make_pack(u"C:\\Windows\\evil.exe", {entry_of(u"tool.exe", "x")})},
        {"empty main name", make_pack(u"", {entry_of(u"tool.exe", "x")})},
    };
    ASSERT_TRUE(accepted(valid));
    for (const Case& c : cases) EXPECT_FALSE(accepted(c.pack)) << c.what;
}

TEST(PackCheck, AcceptsNamesThatMerelyLookOdd) {
    for (const char16_t* name : {u"...", u".hidden", u"a..b.dll", u"\u00e9t\u00e9 \u0161.dll"}) {
        EXPECT_TRUE(accepted(make_pack(u"tool.exe", {entry_of(name, "x")})));
    }
    TestEntry longest{std::u16string(259, u'n'), zlib_stream("x"), ""};
    EXPECT_TRUE(accepted(make_pack(u"tool.exe", {longest})));
}
