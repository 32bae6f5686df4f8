#include "release/version_expectations.h"

bool VersionExpectations::linked() const {
    for (const std::string* text :
         {&productName, &productVersion, &fileVersion, &company, &fileDescription, &copyright})
        if (!text->empty()) return true;
    return false;
}

VersionExpectations load_version_expectations(const nlohmann::json& block) {
    VersionExpectations v;
    v.productName = block.at("product_name");
    v.productVersion = block.at("product_version");
    v.productVersionNumber = block.at("product_version_number");
    v.fileVersion = block.at("file_version");
    v.fileVersionNumber = block.at("file_version_number");
    v.company = block.at("company");
    v.fileDescription = block.at("file_description");
    v.copyright = block.at("copyright");
    return v;
}
