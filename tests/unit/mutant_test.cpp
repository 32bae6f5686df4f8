// A copy of the launcher's logic with one by-path act put back (tests/unit/mutations.cmake): the
// exploration must find a run that breaks its rule, or it would not catch that fault either.
#include <gtest/gtest.h>

#include <iostream>

#include "attacker_exploration.h"

TEST(Mutant, TheExplorationCatchesIt) {
    attacker::Exploration found = attacker::explore(LAUNCHER_MUTANT_UNDER_WINE, true);
    ASSERT_FALSE(found.broken.empty()) << "the exploration missed the mutant " LAUNCHER_MUTANT_NAME " in " << found.runs
                                       << " attacked runs";
    std::cout << LAUNCHER_MUTANT_NAME " caught after " << found.runs << " attacked runs: " << found.broken[0] << "\n";
}
