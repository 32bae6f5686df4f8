#include "common/nearest_word.h"

#include <algorithm>

size_t edit_distance(const std::string& a, const std::string& b) {
    // distance[i][j]: from the first i letters of a to the first j of b (optimal string alignment).
    std::vector<std::vector<size_t>> distance(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = 0; i <= a.size(); ++i) distance[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) distance[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t replaced = distance[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            size_t best = std::min({distance[i - 1][j] + 1, distance[i][j - 1] + 1, replaced});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, distance[i - 2][j - 2] + 1);
            distance[i][j] = best;
        }
    }
    return distance[a.size()][b.size()];
}

std::optional<std::string> nearest_word(const std::string& word, const std::vector<std::string>& candidates) {
    std::optional<std::string> nearest;
    size_t nearestDistance = 0;
    for (const std::string& candidate : candidates) {
        size_t distance = edit_distance(word, candidate);
        size_t longer = std::max(word.size(), candidate.size());
        if (distance == 0 || distance > 2 || distance * 3 > longer) continue;
        if (!nearest || distance < nearestDistance) {
            nearest = candidate;
            nearestDistance = distance;
        }
    }
    return nearest;
}
