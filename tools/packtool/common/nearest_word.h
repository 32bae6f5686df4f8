// The word a user most likely meant, for "unknown command", "unknown option" and "unknown key".
#pragma once

#include <optional>
#include <string>
#include <vector>

// The number of edits (a letter added, removed or replaced, two neighbours swapped) from a to b.
size_t edit_distance(const std::string& a, const std::string& b);

// The candidate nearest to word, when it is near enough to be the one meant: at most two edits,
// and at most one for every three letters of the longer word ("relase" is "release", "emb" is
// nothing). The first such candidate of the nearest ones; nullopt when none is near.
std::optional<std::string> nearest_word(const std::string& word, const std::vector<std::string>& candidates);
