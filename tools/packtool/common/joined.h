// Texts joined into one, for messages and listings.
#pragma once

#include <string>
#include <vector>

// The parts with separator between each two: {"a", "b"} and "; " give "a; b".
inline std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : separator) + parts[i];
    return text;
}
