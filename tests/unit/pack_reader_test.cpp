#include <gtest/gtest.h>

#include <vector>

#include "pack_reader/pack_reader.h"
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

PackFault fault_of(const std::string& pack) {
    PackHeader header;
    return pack_find_fault(reinterpret_cast<const uint8_t*>(pack.data()), static_cast<uint32_t>(pack.size()), &header);
}

// With no entries, nothing the launcher wrote could be started.
TEST(PackCheck, AnEmptyPackIsTheHeaderAloneAndHasNothingToStart) {
    std::string pack = make_pack(u"tool.exe", {});
    ASSERT_EQ(pack.size(), 2u * 8 + 6);
    PackHeader header;
    PackFault fault = pack_find_fault(reinterpret_cast<const uint8_t*>(pack.data()), 22, &header);
    EXPECT_EQ(fault.kind, kPackMainNotAmongEntries);
    EXPECT_EQ(header.mainNameUnits, 8u);
    EXPECT_EQ(header.entryCount, 0u);
    EXPECT_EQ(header.firstEntryOffset, 22u);
}

TEST(PackCheck, WalksTheEntriesInStoredOrder) {
    std::string pack = make_pack(u"b.exe", {entry_of(u"a.dll", "aa"), entry_of(u"b.exe", "bbb")});
    PackHeader header;
    ASSERT_TRUE(accepted(pack, &header));
    PackCursor cursor = pack_first(reinterpret_cast<const uint8_t*>(pack.data()), header);
    PackEntry entry;
    std::vector<uint32_t> units;
    while (pack_next(&cursor, &entry)) units.push_back(entry.nameUnits);
    EXPECT_EQ(units, (std::vector<uint32_t>{5, 5}));
    EXPECT_EQ(entry.offset, 16u + 524 + zlib_stream("aa").size());
}

TEST(PackCheck, ReadsEntriesAtOddOffsets) {
    // A 1-unit main name puts the first entry at 8; a 5-byte stream puts the second at odd 537.
    TestEntry first{u"a", "12345", ""};
    first.storedSize = 5;
    std::string pack = make_pack(u"b", {first, entry_of(u"b", "second")});
    // The first "stream" isn't zlib data; the check doesn't inflate.
    PackHeader header;
    ASSERT_TRUE(accepted(pack, &header));
    PackEntry second = pack_entry_at(reinterpret_cast<const uint8_t*>(pack.data()), 8 + 524 + 5);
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
    sizePastEnd[23] = static_cast<char>(0xFF);
    TestEntry noNul{std::u16string(260, u'n'), zlib_stream("x"), ""};

    struct Case {
        const char* what;
        std::string pack;
        PackFaultKind kind;
        uint32_t entryIndex;
    } cases[] = {
        {"empty resource", "", kPackMainNameUnterminated, 0},
        {"main name without its NUL", noMainNul, kPackMainNameUnterminated, 0},
        {"entry count cut short", countCut, kPackCountCut, 0},
        {"entry count larger than the entries", countTooLarge, kPackEntryHeaderCut, 2},
        {"entry count smaller than the entries", countTooSmall, kPackTrailingBytes, 1},
        {"compressed size past the end", sizePastEnd, kPackEntryStreamCut, 0},
        {"entry header cut short", valid.substr(0, 22 + 300), kPackEntryHeaderCut, 0},
        {"stream cut short", valid.substr(0, valid.size() - 1), kPackEntryStreamCut, 1},
        {"name field without a NUL", make_pack(u"tool.exe", {noNul}), kPackEntryNameUnterminated, 0},
        {"entry name with a backslash", make_pack(u"tool.exe", {entry_of(u"..\\evil.dll", "x")}), kPackEntryNameRefused,
         0},
        {"entry name a device", make_pack(u"tool.exe", {entry_of(u"tool.exe", "x"), entry_of(u"AUX .dll", "x")}),
         kPackEntryNameRefused, 1},
        {"main name with a folder", make_pack(u"C:\\Windows\\evil.exe", {entry_of(u"tool.exe", "x")}),
         kPackMainNameRefused, 0},
        {"empty main name", make_pack(u"", {entry_of(u"tool.exe", "x")}), kPackMainNameRefused, 0},
        {"main executable no entry", make_pack(u"other.exe", {entry_of(u"tool.exe", "x")}), kPackMainNotAmongEntries,
         0},
    };
    ASSERT_TRUE(accepted(valid));
    for (const Case& c : cases) {
        PackFault fault = fault_of(c.pack);
        EXPECT_EQ(fault.kind, c.kind) << c.what;
        EXPECT_EQ(fault.entryIndex, c.entryIndex) << c.what;
    }
}

TEST(PackCheck, AcceptsNamesThatMerelyLookOdd) {
    for (const char16_t* name : {u".hidden", u"a..b.dll", u"\u00e9t\u00e9 \u0161.dll"}) {
        EXPECT_TRUE(accepted(make_pack(name, {entry_of(name, "x")})));
    }
    TestEntry longest{std::u16string(255, u'n'), zlib_stream("x"), ""};
    EXPECT_TRUE(accepted(make_pack(longest.name, {longest})));
    // The pack's field holds up to 259 units, but no Windows volume a name over 255.
    TestEntry uncreatable{std::u16string(256, u'n'), zlib_stream("x"), ""};
    EXPECT_FALSE(accepted(make_pack(u"tool.exe", {entry_of(u"tool.exe", "x"), uncreatable})));
}
