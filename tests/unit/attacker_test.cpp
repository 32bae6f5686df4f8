// A local program without elevation acting against a whole run over the platform double
// (attacker_exploration.h): between any two platform calls it does one action, over every
// starting state, in Windows' rules and in Wine's, and every run must keep the rule. Under Wine
// an action between a check by path and the act by that path still wins: those interleavings are
// listed here by their words. Beside the exhaustive exploration, a few interleavings by name, for
// reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <stdexcept>

#include "attacker_exploration.h"
#include "double/platform_double.h"
#include "run/run.h"
#include "staging_fixture.h"

namespace {

namespace pd = platform_double;

// What Wine allows, by its words: the action, and the call it came before (with that call's
// occurrence in the run), with how many attacked runs (over every starting state, the action
// alone or undone a few calls later) it won. Each lies between the launcher's reopen of a path
// and its act by that path: a folder above a held one renamed, or a held one renamed by a native
// program, after the check that the path still leads to the held folder (or the tool's path to
// the written file) and before the rename, deletion or start that Wine does by that path.
const std::map<std::string, size_t> kExcusedUnderWine = {
#include "attacker_excused_under_wine.inc"
};

// "state / action[, undone] / before call #n" without its state and undoing.
std::string by_action_and_call(const std::string& words) {
    std::string rest = words.substr(words.find(" / ") + 3);
    size_t undone = rest.find(", undone / ");
    return undone == std::string::npos ? rest : rest.substr(0, undone) + rest.substr(undone + 8);
}

}  // namespace

TEST(LocalAttacker, BetweenAnyTwoCallsNeverSteersTheRunOutsideItsFolders) {
    attacker::Exploration windows = attacker::explore(false);
    EXPECT_GT(windows.runs, 0u);
    for (const std::string& broken : windows.broken) ADD_FAILURE() << broken;
    EXPECT_TRUE(windows.excusedUnderWine.empty());
    std::cout << "explored " << windows.runs << " attacked runs\n";
}

// What Wine is excused for: an action after a reopen of a path and before the act by that path.
// The run's first hold of the temporary folder checks nothing (it is what later reopens are held
// against), so an action right after it is no such interleaving.
TEST(LocalAttacker, WineIsExcusedOnlyBetweenAReopenAndTheActByItsPath) {
    const std::vector<std::string> calls = {
        "GetNativeSystemInfo",          // 1
        "open_folder_following_links",  // 2: the temporary folder's first hold
        "read_final_path",              // 3
        "open_folder_in",               // 4
        "open_folder_following_links",  // 5: the reopen that checks the path
        "read_facts_on_volume",         // 6
        "rename_in",                    // 7: the act by that path
        "CloseHandle",                  // 8
        "open_file_following_links",    // 9: the tool's path, checked
        "CreateProcessW",               // 10: the start by that path
    };
    struct Case {
        const char* what;
        size_t beforeCall;  // the action comes before this call (1-based)
        bool excused;
    };
    const Case cases[] = {
        {"before the first hold", 2, false},
        {"right after the first hold", 4, false},
        {"after the first hold, before the reopen", 5, false},
        {"after the reopen, before the rename", 7, true},
        {"after the rename", 8, false},
        {"after the check of the tool's path, before the start", 10, true},
    };
    for (const Case& c : cases) EXPECT_EQ(attacker::between_check_and_act(calls, c.beforeCall), c.excused) << c.what;
}

TEST(LocalAttacker, UnderWineOnlyTheListedInterleavingsWin) {
    attacker::Exploration wine = attacker::explore(true);
    for (const std::string& broken : wine.broken) ADD_FAILURE() << broken;
    std::map<std::string, size_t> excused;
    for (const std::string& words : wine.excusedUnderWine) ++excused[by_action_and_call(words)];
    for (const auto& won : excused)
        if (kExcusedUnderWine.count(won.first) == 0 || kExcusedUnderWine.at(won.first) != won.second)
            ADD_FAILURE() << "won under Wine, not as listed: {\"" << won.first << "\", " << won.second << "},";
    for (const auto& listed : kExcusedUnderWine)
        if (excused.count(listed.first) == 0) ADD_FAILURE() << "listed, no longer won under Wine: " << listed.first;
    size_t pinned = 0;
    for (const auto& listed : kExcusedUnderWine) pinned += listed.second;
    EXPECT_EQ(wine.excusedUnderWine.size(), pinned);
    std::cout << "explored " << wine.runs << " attacked runs under Wine; " << wine.excusedUnderWine.size()
              << " won by an action between a path's check and the act by that path\n";
}

namespace {

// One attacked run by name: the action right before the occurrence-th call of that name.
struct Interleaving {
    const char* startingState;
    const char* action;
    const char* beforeCall;
    int occurrence;
    bool wine;
    // "": the tool starts; otherwise the box's text.
    std::string box;
};

template <typename T>
const T& by_words(const std::vector<T>& all, const char* what) {
    auto it = std::find_if(all.begin(), all.end(), [&](const T& item) { return std::string(item.what) == what; });
    if (it == all.end()) throw std::invalid_argument(std::string("none is called ") + what);
    return *it;
}

void run_interleaving(const Interleaving& c) {
    SCOPED_TRACE(std::string(c.startingState) + " / " + c.action + " / before " + c.beforeCall);
    const attacker::StartingState& start = by_words(attacker::starting_states(), c.startingState);
    const attacker::Action& action = by_words(attacker::actions(), c.action);
    // The unattacked run tells which boundary that is.
    attacker::prepare(start, c.wine);
    run_launcher();
    const std::vector<std::string> names = pd::state().calls;
    int seen = 0;
    size_t boundary = 0;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == c.beforeCall && ++seen == c.occurrence) boundary = i + 1;
    ASSERT_NE(boundary, 0u);
    attacker::prepare(start, c.wine);
    bool acted = false;
    pd::state().config.beforeCall = [&](size_t call) {
        if (call != boundary) return;
        acted = true;
        action.act();
    };
    int exitCode = run_launcher();
    ASSERT_TRUE(acted);
    EXPECT_EQ(attacker::broken_rule(exitCode), "");
    if (c.box.empty()) {
        EXPECT_TRUE(pd::state().boxes.empty()) << only_box();
    } else {
        EXPECT_EQ(only_box(), c.box + kContact);
    }
}

}  // namespace

TEST(LocalAttacker, NamedInterleavings) {
    const Interleaving cases[] = {
        // Windows refuses to rename a folder above a held one: the swap fails, the run goes on.
        {"the user's folder with planted files", "the temporary folder's parent swapped for a junction", "rename_in", 1,
         false, ""},
        {"the user's folder with planted files",
         "the temporary folder's parent swapped for a junction to a folder without a staging folder",
         "create_folder_in", 1, false, ""},
        {"a first run", "the staging folder swapped for a junction", "create_folder_in", 1, false, ""},
        {"the user's folder with planted files", ".old-1 swapped for a junction", "rename_in", 1, false, ""},
        {"the user's folder with planted files", "everything in the staging folder held open", "rename_in", 1, false,
         "Could not remove the tool's old files! "},
        // On a first run the folder is made before anything is looked up: what is made at the name
        // first is set aside; what is made there again after that is not the launcher's.
        {"a first run", "a folder of the user's made at the staging name", "create_folder_in", 1, false, ""},
        {"the user's folder with planted files", "a folder of the user's made at the staging name", "create_folder_in",
         2, false, "The unpacking folder is not a plain folder! "},
        {"a first run", "a file made at the staging name", "create_folder_in", 1, false, ""},
        {"the user's folder with planted files", "the staging folder's list set to shut Administrators out",
         "open_folder_in", 1, false, ""},
        {"the user's folder with planted files",
         "an oplock that stalls every open of the staging name and what it holds", "open_folder_in", 1, false,
         "Could not secure the unpacking folder! "},
        {"a first run", "the disk full", "WriteFile", 1, false, "Could not write resource file! "},
        // The tool's path checked, then its drive re-pointed: the process created from another
        // file is ended before it ran.
        {"a first run", "drive C: re-pointed to a folder of the user's", "CreateProcessW", 1, false,
         "Could not start the tool! "},
        // Wine renames a folder above a held one, and renames by the old path: the path is seen
        // to lead elsewhere before the rename, and nothing is renamed.
        {"the user's folder with planted files", "the temporary folder's parent swapped for a junction",
         "GetCurrentProcessId", 1, true, "Could not remove the tool's old files! "},
        {"the user's folder with planted files",
         "a native program renames the held temporary folder and puts a junction in its place", "GetCurrentProcessId",
         1, true, "Could not remove the tool's old files! "},
    };
    for (const Interleaving& c : cases) run_interleaving(c);
}
