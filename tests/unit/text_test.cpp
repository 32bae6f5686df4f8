#include <gtest/gtest.h>

#include "text/text.h"
#include "double/platform_double.h"

TEST(ComposePath, JoinsAndTellsWhetherTheWholeTextFitted) {
    platform_double::reset();
    char16_t out[1024];
    EXPECT_TRUE(compose_path(out, u"%s\\%s", u"C:\\T", u"a.exe"));
    EXPECT_EQ(std::u16string(out), u"C:\\T\\a.exe");

    std::u16string exactly(1018, u'x');  // 1018 + "\" + 4 = 1023 units: the largest that fits
    EXPECT_TRUE(compose_path(out, u"%s\\%s", exactly.c_str(), u"a.ex"));
    EXPECT_EQ(std::u16string(out).size(), 1023u);
    EXPECT_FALSE(compose_path(out, u"%s\\%s", exactly.c_str(), u"a.exe"));
    EXPECT_EQ(std::u16string(out).size(), 1023u) << "cut like wsprintfW, never past the buffer";
}

TEST(TextAppend, CutsAtCapacityAndSaysSo) {
    char16_t buffer[6] = u"ab";
    EXPECT_TRUE(text_append(buffer, 6, u"cd"));
    EXPECT_FALSE(text_append(buffer, 6, u"efg"));
    EXPECT_EQ(std::u16string(buffer), u"abcde");
}
