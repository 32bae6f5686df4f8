// A local program without elevation acting against a whole run over the platform double, between
// any two platform calls: the actions, the states a run starts from, the rule every run must keep,
// and the exhaustive exploration of them. Shared by the attacker test and by the mutants of the
// launcher's logic that the exploration must catch (tests/unit/mutations.cmake).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace attacker {

struct Action {
    const char* what;
    std::function<void()> act;
    std::function<void()> undo = nullptr;  // none: the action has no undoing
    bool wineOnly = false;                 // a native program's, outside Wine's sharing
};
const std::vector<Action>& actions();

struct StartingState {
    const char* what;
    std::function<void()> make;
    // A state that differs from another only by what Windows refuses (a volume's facts): under
    // Wine, which doesn't ask, it would be explored twice.
    bool windowsOnly = false;
    // Actions undone a few calls later are tried from this state too.
    bool withUndoing = false;
};
const std::vector<StartingState>& starting_states();

// A fresh double in that state, in Windows' rules or Wine's.
void prepare(const StartingState& start, bool wine);

// The run's outcome by the rule: "" when it holds, else what broke it. The run either starts the
// pack's own main executable from a folder of the launcher's own, or stops with one box; and
// nothing outside the staging name and the set-aside names in the held temporary folder is
// created, renamed, changed or deleted, nor any file of the user's or an administrator's changed.
std::string broken_rule(int exitCode);

// Whether boundary (1-based, before that call) lies between a check by path and the act by that
// path that Wine does: after a reopen of a path (not the run's first hold of the temporary
// folder, which is no check) and before the rename, deletion or start that follows it.
bool between_check_and_act(const std::vector<std::string>& calls, size_t boundary);

struct Exploration {
    size_t runs = 0;
    // Under Wine: each run an action won between a check and the act, by its words (starting
    // state, action, and the call it came before with that call's occurrence).
    std::vector<std::string> excusedUnderWine;
    std::vector<std::string> broken;
};

// Every starting state, every action at every call boundary of the run; and, from the states
// marked for it, every action that can be undone, undone again one and three calls later. firstBrokenOnly: stops at the first run
// that breaks the rule (for a mutant, which must break it).
Exploration explore(bool wine, bool firstBrokenOnly = false);

}  // namespace attacker
