#include <gtest/gtest.h>

#include <string>

#include "pack_reader/file_names.h"

namespace {

FileNameFault fault_of(const std::u16string& name) {
    return file_name_fault(name.data(), static_cast<uint32_t>(name.size()));
}

}  // namespace

// Windows opens a device for these, drops a trailing dot or blank, or reads a folder part: the
// file written would not be the file the tool looks for beside it.
TEST(FileNames, RefusesWhatWindowsWouldNotWriteAsGiven) {
    struct Case {
        std::u16string name;
        FileNameFault fault;
    } cases[] = {
        {u"", kFileNameEmpty},
        {std::u16string(256, u'n'), kFileNameTooLong},  // fits the pack's field; no volume holds it
        {u".", kFileNameDotOrDotDot},
        {u"..", kFileNameDotOrDotDot},
        {u"sub\\a.dll", kFileNameHasFolderOrDrive},
        {u"sub/a.dll", kFileNameHasFolderOrDrive},
        {u"C:a.dll", kFileNameHasFolderOrDrive},
        {u"a.dll:stream", kFileNameHasFolderOrDrive},
        {u"a<b", kFileNameHasReservedUnit},
        {u"a>b", kFileNameHasReservedUnit},
        {u"a\"b", kFileNameHasReservedUnit},
        {u"a|b", kFileNameHasReservedUnit},
        {u"a?b", kFileNameHasReservedUnit},
        {u"a*b", kFileNameHasReservedUnit},
        {u"a\rb", kFileNameHasReservedUnit},
        {u"\x1b]0;title\x07", kFileNameHasReservedUnit},
        {u"a.txt.", kFileNameEndsInDotOrBlank},
        {u"a.txt ", kFileNameEndsInDotOrBlank},
        {u"...", kFileNameEndsInDotOrBlank},
        {u"CON", kFileNameIsDevice},
        {u"prn.txt", kFileNameIsDevice},
        {u"Aux.dll", kFileNameIsDevice},
        {u"NUL.dll", kFileNameIsDevice},
        {u"nul .txt", kFileNameIsDevice},
        {u"AUX  .dll", kFileNameIsDevice},
        {u"COM0", kFileNameIsDevice},
        {u"com9.log", kFileNameIsDevice},
        {u"LPT1", kFileNameIsDevice},
        {u"COM\u00b9", kFileNameIsDevice},
        {u"lpt\u00b2.txt", kFileNameIsDevice},
        {u"LPT\u00b3", kFileNameIsDevice},
        {u"CONIN$", kFileNameIsDevice},
        {u"conout$.txt", kFileNameIsDevice},
        {u"nul.tar.gz", kFileNameIsDevice},
    };
    for (const Case& c : cases) EXPECT_EQ(fault_of(c.name), c.fault) << std::string(c.name.begin(), c.name.end());
}

TEST(FileNames, AllowsNamesThatMerelyLookOdd) {
    for (const std::u16string& name : std::initializer_list<std::u16string>{
             u"tool.exe", u".hidden", u"a..b.dll", u"CONSOLE.dll", u"COM10", u"LPT", u"xnul.txt", u"con_x.txt",
             u"COM\u00b4", u"\u00e9t\u00e9 \u0161.dll", std::u16string(255, u'n')}) {
        EXPECT_EQ(fault_of(name), kFileNameAllowed) << std::string(name.begin(), name.end());
    }
}
