// The platform layer's contract (contract_rows.h) against the test double, in Windows rules and
// in Wine rules: every row the side has, one test each. The double's Wine rules are held to
// Wine itself by the same rows under Wine (tests/e2e/platform_contract_test.cpp).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "contract/contract_runner.h"
#include "double/platform_double.h"

namespace pd = platform_double;

namespace {

const std::u16string kBase = u"C:\\contract";
// The set-up functions go to run_row as plain function pointers and can't capture anything, so the
// test hands them its side through this variable.
bool g_wine = false;

// What the double makes itself: a namespace entry, or a flag someone else's handle would set.
bool make_in_double(const contract::Step& step, const char16_t* path, const char16_t* target) {
    std::u16string at(path);
    // Looked up before any step adds something, so it is null when nothing is stored at path. The
    // steps that only set a flag then return false instead of making an entry.
    pd::File* found = pd::has_file(at) ? &pd::state().files.at(at) : nullptr;
    switch (step.kind) {
        case contract::kFile: pd::add_file(at, "data"); return true;
        case contract::kProgram: pd::add_file(at, "a program"); return true;
        case contract::kFolder: pd::add_folder(at); return true;
        case contract::kUnixLink: {
            // The has_file check keeps at() from throwing on a dangling target, and such a link
            // counts as one to a file. A target folder must therefore be added before its link.
            bool toFolder = pd::has_file(target) &&
                            (pd::state().files.at(target).attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
            pd::add_link(at, target, toFolder, false);
            return true;
        }
        case contract::kJunction:
            if (g_wine) return false;  // Wine 8 makes none (FSCTL_SET_REPARSE_POINT fails)
            // Marked as a reparse point, unlike the Unix link above, so an open under Windows
            // rules stops at the link itself.
            pd::add_link(at, target, true, true);
            return true;
        // The new name is a copy of the entry at target, which must already exist (at() throws
        // otherwise). A flag step that comes later changes only the name it is given.
        case contract::kHardLink: pd::add_hard_link(at, target); return true;
        case contract::kReadOnly:
            if (found != nullptr) found->attributes |= platform::FILE_ATTRIBUTE_READONLY;
            return found != nullptr;
        case contract::kHeldSharingNothing:
            // A flag on the entry, not an open handle: opens then fail with
            // ERROR_SHARING_VIOLATION, and release has nothing to close.
            if (found != nullptr) found->locked = true;
            return found != nullptr;
        case contract::kDeletePending:
            if (found != nullptr) found->deletePending = true;
            return found != nullptr;
        default: return false;
    }
}

bool move_in_double(const char16_t* from, const char16_t* to) { return pd::outside_rename(from, to); }

void release_nothing() {}

struct Case {
    size_t row;
    bool wine;
};

std::vector<Case> every_case() {
    std::vector<Case> cases;
    // A row with an expected outcome on both sides gives two cases, one with none on a side is
    // left out there.
    for (bool wine : {false, true})
        for (size_t i = 0; i < contract::kRowCount; ++i)
            if (contract::expected_outcome(contract::kRows[i], wine) != nullptr) cases.push_back({i, wine});
    return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << contract::kRows[c.row].name << (c.wine ? " (Wine)" : ""); }

class DoubleContract : public testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Rows, DoubleContract, testing::ValuesIn(every_case()),
                         [](const testing::TestParamInfo<Case>& info) {
                             // The prefix keeps the names unique when a row runs on both sides, as
                             // GoogleTest requires.
                             return std::string(info.param.wine ? "Wine_" : "Windows_") +
                                    contract::kRows[info.param.row].name;
                         });

TEST_P(DoubleContract, DoesWhatTheRowSays) {
    const contract::Row& row = contract::kRows[GetParam().row];
    g_wine = GetParam().wine;
    pd::reset();
    // Must follow reset(), which replaces the whole state, config included.
    pd::state().config.wine = g_wine;
    std::u16string rowFolder = kBase + u"\\" + pd::u16(row.name);
    pd::add_folder(kBase);
    pd::add_folder(rowFolder);

    char outcome[contract::kOutcomeSize];
    contract::run_row(row, rowFolder.c_str(), contract::SetUp{make_in_double, move_in_double, release_nothing},
                      outcome);

    EXPECT_EQ(std::string(outcome), contract::expected_outcome(row, g_wine)) << row.rule;
}

}  // namespace
