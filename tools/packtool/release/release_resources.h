// What a release sets in the launcher's resources over those its build linked: its own version
// resource and its own icon (a release file's "version" block and "icon"; the build's
// LAUNCHER_VERSION_* and LAUNCHER_ICON_SOURCE are the defaults). The one rule of how they take
// the build's place, for embed, which writes them, and for the inspection, which expects them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pe/ico_file.h"
#include "pe/pe_version.h"
#include "release/release_expectations.h"

struct ReleaseResources {
    std::optional<VersionResource> version;          // unset: the build's (or none)
    std::optional<std::vector<IconFileImage>> icon;  // unset: the build's

    bool empty() const { return !version && !icon; }
};

// resources with the release's version resource (RT_VERSION 1) and icon (RT_ICON 1, 2, ... under
// the build's icon group) in place of the build's, in the language of the build's icon group.
std::vector<Resource> with_release_resources(std::vector<Resource> resources, const ReleaseResources& release);

// Windows' rule for a version: the text of a refusal.
extern const char* const kVersionRule;

// A version as Windows reads it (1 to 4 numbers of 0 to 65535 with dots, padded with zeros to
// four: 2.1 is 2.1.0.0); unset for one that breaks the rule.
std::optional<VersionNumber> windows_version(const std::string& text);

// The version resource of a release whose texts (by VersionText key, UTF-8) each replace the
// build's. Throws ToolError naming the fact of a version that breaks the rule.
VersionResource release_version(const VersionExpectations& build, const std::map<std::string, std::string>& texts);

// What the inspection expects of a version resource it was given.
VersionExpectations version_expectations_of(const VersionResource& version);

// The build's expectations of a released image, with the release's resources in place.
void expect_release_resources(const ReleaseResources& release, ReleaseExpectations& expected,
                              BrandingExpectations& branding);
