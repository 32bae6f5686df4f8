#include "release/version_expectations.h"

const std::vector<VersionText> kVersionTexts = {
    {"product_name", u"ProductName", "product name"},
    {"product_version", u"ProductVersion", "product version", &VersionResource::productVersion},
    {"file_version", u"FileVersion", "file version", &VersionResource::fileVersion},
    {"company", u"CompanyName", "company"},
    {"file_description", u"FileDescription", "file description"},
    {"copyright", u"LegalCopyright", "copyright"},
};

bool VersionExpectations::linked() const {
    for (const auto& [key, text] : texts)
        if (!text.empty()) return true;
    return false;
}

VersionExpectations load_version_expectations(const nlohmann::json& block) {
    VersionExpectations v;
    for (const VersionText& t : kVersionTexts) {
        v.texts[t.key] = block.at(t.key);
        if (t.number) v.numbers[t.key] = block.at(std::string(t.key) + "_number");
    }
    return v;
}
