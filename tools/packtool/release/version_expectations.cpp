#include "release/version_expectations.h"

const std::vector<VersionText> kVersionTexts = {
    {"product_name", u"ProductName", "product name", "product-name"},
    {"product_version", u"ProductVersion", "product version", "product-version", &VersionResource::productVersion},
    {"file_version", u"FileVersion", "file version", "file-version", &VersionResource::fileVersion},
    {"company", u"CompanyName", "company", "company"},
    {"file_description", u"FileDescription", "file description", "description"},
    {"copyright", u"LegalCopyright", "copyright", "copyright"},
    {"original_file_name", u"OriginalFilename", "original file name", "original-file-name"},
    {"internal_name", u"InternalName", "internal name", "internal-name"},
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
