// Whole runs where Wine does otherwise than Windows, as the platform layer's contract
// (tests/contract) shows it, each run once in Windows rules and once in Wine's: what the launcher
// does about each difference, on both sides.
#include <gtest/gtest.h>

#include "run/run.h"
#include "double/platform_double.h"
#include "staging_fixture.h"
#include "test_packs.h"

namespace {

namespace pd = platform_double;

struct Side {
    const char* name;
    bool wine;
};
const Side kSides[] = {{"Windows", false}, {"Wine", true}};

void prepare(bool wine) {
    pd::reset();
    pd::add_resource(u"PACKX64", make_pack(u"tool.exe", {entry_of(u"tool.exe", "x64 tool")}));
    pd::add_resource(u"PACKX86", make_pack(u"tool.exe", {entry_of(u"tool.exe", "x86 tool")}));
    pd::state().config.wine = wine;
    add_users_staging_folder();
}

void expect_tool_started(int exitCode) {
    EXPECT_TRUE(pd::state().boxes.empty()) << only_box();
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(pd::state().processes.size(), 1u);
    EXPECT_EQ(pd::state().openHandles, 0u);
}

// Wine gives no final path longer than 259 units (OpenNameLongestWineHasNoFinalPath), and the
// launcher deletes a name only once its handle's final path is seen to be that name: under Wine a
// file of a long name in a folder set aside stays (and its folder with it); on Windows it goes.
TEST(PlatformDifferences, AFileWhoseFinalPathWineCantGiveStaysInWhatIsSetAside) {
    for (const Side& side : kSides) {
        SCOPED_TRACE(side.name);
        prepare(side.wine);
        std::u16string longName = std::u16string(240, u'x') + u".dat";
        pd::add_file(in_staging(longName), "the user's");

        int exitCode = run_launcher();

        expect_tool_started(exitCode);
        std::u16string setAside = pd::staging_folder() + u".old-1";
        EXPECT_EQ(pd::has_file(setAside + u"\\" + longName), side.wine);
        EXPECT_EQ(pd::has_file(setAside), side.wine);
    }
}

// Under Wine a delete-pending name opens and takes a deletion that leaves it in place
// (DeleteDeletePendingWineTakesAndKeeps); on Windows it can't be opened. Either way the first
// set-aside name can't take the folder, and the next one does.
TEST(PlatformDifferences, ADeletePendingSetAsideNameIsSkipped) {
    for (const Side& side : kSides) {
        SCOPED_TRACE(side.name);
        prepare(side.wine);
        std::u16string first = pd::staging_folder() + u".old-1";
        pd::add_file(first, "kept open by someone");
        pd::state().files[first].deletePending = true;

        int exitCode = run_launcher();

        expect_tool_started(exitCode);
        ASSERT_FALSE(pd::renames().empty());
        EXPECT_EQ(pd::renames().back().second, pd::staging_folder() + u".old-2");
        EXPECT_TRUE(pd::has_file(first)) << "the name stays while it is held";
    }
}

// Wine keeps a name as UTF-8, and ext4 holds 255 bytes of one (CreateFileWideNameOverUnixBytes):
// an entry named with 128 units of U+00E9 is written on Windows, and under Wine stops the run with
// the box of a file that can't be created, before the tool starts.
TEST(PlatformDifferences, AnEntryNameOverWinesBytesStopsTheRunThereOnly) {
    for (const Side& side : kSides) {
        SCOPED_TRACE(side.name);
        prepare(side.wine);
        std::u16string wide(128, u'\u00e9');
        pd::add_resource(u"PACKX86", make_pack(u"tool.exe", {entry_of(wide, "data"), entry_of(u"tool.exe", "x86")}));

        int exitCode = run_launcher();

        if (side.wine) {
            EXPECT_EQ(only_box(), "Could not create resource file! " + kContact);
            EXPECT_EQ(exitCode, exit_code_of("Could not create resource file! "));
            EXPECT_TRUE(pd::state().processes.empty());
        } else {
            expect_tool_started(exitCode);
            EXPECT_EQ(pd::file_bytes(in_staging(wide)), "data");
        }
    }
}

}  // namespace
