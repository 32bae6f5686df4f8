// The version resource the build's settings give the launcher (the LAUNCHER_VERSION_* settings,
// the "version_resource" block of release-settings.json). A build that sets none links none.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

struct VersionExpectations {
    // The texts as the vendor gave them; "" for one not given, which the resource leaves out.
    std::string productName, productVersion, fileVersion, company, fileDescription, copyright;
    // The fixed part's numbers, four of them ("2.1.0.0" for 2.1; "0.0.0.0" when not given).
    std::string productVersionNumber = "0.0.0.0", fileVersionNumber = "0.0.0.0";

    // Whether the build links a version resource: one of the texts is given.
    bool linked() const;
};

// The "version_resource" block. Throws json::exception for a damaged one.
VersionExpectations load_version_expectations(const nlohmann::json& block);
