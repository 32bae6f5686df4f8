#include "release/version_expectations.h"

// The build's one list of them, cmake/version_texts.cmake.
const std::vector<VersionText> kVersionTexts = {
#include "version_texts.inc"
};

bool VersionExpectations::linked() const {
    for (const auto& [key, text] : texts)
        if (!text.empty()) return true;
    return false;
}

VersionExpectations load_version_expectations(const nlohmann::json& block) {
    VersionExpectations v;
    for (const VersionText& t : kVersionTexts) {
        v.texts[t.key] = block.value(t.key, "");  // the build sets no original file name nor internal name
        if (t.number) v.numbers[t.key] = block.at(std::string(t.key) + "_number");
    }
    return v;
}
