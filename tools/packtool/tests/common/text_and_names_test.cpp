/*
 * Checks the helpers that carry file names between UTF-8 and UTF-16, compare them as Windows does,
 * and make them fit to print. Conversion from UTF-8 refuses malformed input, while conversion back
 * replaces what it cannot express. The printing helpers escape instead of refusing, and text may
 * pass through both of them in turn: display_text() first, then terminal_text(). Larger sets of
 * cases run as parameterized tests named by their labels.
 */
#include <gtest/gtest.h>

#include "common/utf_text.h"
#include "common/paths.h"
#include "common/windows_names.h"

namespace {

// The label becomes part of the test's name, so it is limited to letters, digits and underscores.
// utf16 is not looked at when valid is false.
struct Utf8Case {
    const char* label;
    std::string utf8;
    bool valid;
    std::u16string utf16;
};

class Utf8ToUtf16 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16, ConvertsOrRefuses) {
    const Utf8Case& c = GetParam();
    std::u16string out;
    // An assertion that stops the test, since out is worth comparing only when the result was the
    // expected one.
    ASSERT_EQ(utf8_to_utf16(c.utf8, &out), c.valid);
    if (c.valid) {
        EXPECT_EQ(out, c.utf16);
        EXPECT_EQ(utf16_to_utf8(out), c.utf8);  // and back
    }
}

// Some literals are split because a hex escape takes every hex digit after it: "\xA9c" would be
// read as one escape, so "chiffreur" starts a new literal. The limits are tried from both sides:
// F4 8F BF BF is U+10FFFF and passes, F4 90 80 80 is one higher and is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16,
    ::testing::Values(Utf8Case{"ascii", "tool.exe", true, u"tool.exe"},
                      Utf8Case{"two_byte",
                               "d\xC3\xA9"
                               "chiffreur.exe",
                               true, u"d\u00E9chiffreur.exe"},
                      Utf8Case{"three_byte", "\xE8\xA7\xA3\xE5\xAF\x86.dll", true, u"\u89E3\u5BC6.dll"},
                      Utf8Case{"four_byte_is_a_surrogate_pair", "\xF0\x9F\x94\x91.dll", true, u"\U0001F511.dll"},
                      Utf8Case{"highest_code_point", "\xF4\x8F\xBF\xBF", true, u"\U0010FFFF"},
                      Utf8Case{"overlong_slash", "\xC0\xAF", false, u""},
                      Utf8Case{"overlong_three_byte", "\xE0\x80\xAF", false, u""},
                      Utf8Case{"encoded_surrogate", "\xED\xA0\x80", false, u""},
                      Utf8Case{"past_U10FFFF", "\xF4\x90\x80\x80", false, u""},
                      Utf8Case{"lone_continuation", "a\x80", false, u""},
                      Utf8Case{"cut_short", "a\xE8\xA7", false, u""},
                      Utf8Case{"latin1_not_utf8",
                               "d\xE9"
                               "chiffreur",
                               false, u""}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.label); });

TEST(Utf16ToUtf8, UnpairedSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(utf16_to_utf8(std::u16string{u'a', char16_t(0xD800), u'b'}),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
}

TEST(SameWindowsName, FoldsCaseLikeWindows) {
    EXPECT_TRUE(same_file_on_windows(u"Tool.EXE", u"tool.exe"));
    EXPECT_TRUE(same_file_on_windows(u"\u00C9TAT.dll", u"\u00E9tat.dll"));  // É and é
    EXPECT_TRUE(same_file_on_windows(u"\u0416.dll", u"\u0436.dll"));        // Cyrillic Ж and ж
    EXPECT_FALSE(same_file_on_windows(u"a.dll", u"b.dll"));
    EXPECT_FALSE(same_file_on_windows(u"a.dll", u"a.dl"));
    EXPECT_FALSE(same_file_on_windows(u"a.dll", u"a.dll "));
}

TEST(BaseName, TakesThePartAfterTheLastSlash) {
    EXPECT_EQ(base_name("out/x64/tool.exe"), "tool.exe");
    EXPECT_EQ(base_name("tool.exe"), "tool.exe");
    EXPECT_EQ(base_name("out/x64/"), "");
    EXPECT_EQ(base_name("dir\\tool.exe"), "dir\\tool.exe");  // a backslash is part of a Linux name
}

}  // namespace

namespace {

struct DisplayCase {
    const char* label;
    std::u16string text;
    std::string shown;
};

class DisplayText : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayText, EscapesWhatIsNotPrintableText) { EXPECT_EQ(display_text(GetParam().text), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayText,
    ::testing::Values(DisplayCase{"plain", u"tool.exe", "tool.exe"},
                      DisplayCase{"accented_and_pairs", u"d\u00E9\U0001F511", "d\xC3\xA9\xF0\x9F\x94\x91"},
                      DisplayCase{"carriage_return", u"a\rb", "a\\rb"},
                      DisplayCase{"escape_sequence", u"\x1b[2J", "\\x1B[2J"},
                      DisplayCase{"delete_and_c1", u"\x7f\x85", "\\x7F\\u0085"},
                      DisplayCase{"backslash", u"a\\b", "a\\\\b"},
                      DisplayCase{"lone_high_surrogate", std::u16string{u'a', char16_t(0xD800)}, "a\\uD800"},
                      DisplayCase{"lone_low_surrogate", std::u16string{char16_t(0xDC00), u'b'}, "\\uDC00b"}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.label); });

TEST(DisplayText, BytesThatAreNotUtf8BecomeHexEscapes) {
    // E9 would begin a three-byte sequence, but "j" does not continue it, so that one byte is
    // escaped; C3 A0 is complete and stays.
    EXPECT_EQ(display_text(std::string("d\xE9j\xC3\xA0\x1b")), "d\\xE9j\xC3\xA0\\x1B");
}

// A message on its way to a terminal: nothing that steers it gets through, and text a message
// quotes already escaped (a backslash) is shown once, not escaped twice.
TEST(TerminalText, EscapesControlsAndBrokenUtf8ButKeepsBackslashes) {
    EXPECT_EQ(terminal_text("a\x1b[2Jb\x07\r\n\x9b\xFF"), "a\\x1B[2Jb\\x07\\r\\n\\x9B\\xFF");
    EXPECT_EQ(terminal_text("C1 \xC2\x9B, kept: d\xC3\xA9j\xC3\xA0 C:\\dir"),
              "C1 \\u009B, kept: d\xC3\xA9j\xC3\xA0 C:\\dir");
    EXPECT_EQ(terminal_text(display_text(std::string("x\x1by"))), "x\\x1By");
}

}  // namespace
