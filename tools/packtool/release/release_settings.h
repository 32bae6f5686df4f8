// The settings of the build that made the launcher, as the release side needs them: where the
// linked launcher, its resources and the signing script are, what the signature says, and the
// facts a released image must show. CMake writes them (release-settings.json.in) into the
// build tree and installs a copy with the tool.
#pragma once

#include <string>

#include "release/demo_branding.h"
#include "release/release_expectations.h"

struct ReleaseSettings {
    std::string file;  // the settings file itself, for messages
    std::string version;
    std::string stagingFolderName;
    std::string supportAddress;
    std::string signDescription, signUrl;
    std::vector<BrandingSetting> branding;  // each branding setting, its default and whether it is kept
    VersionExpectations versionResource;  // the version resource the launcher carries
    std::string launcherImage;            // the linked launcher; "" when this build has none
    std::string launcherImageSha256;      // its SHA-256 as the build recorded it; "" when none
    std::string launcherResources;        // its compiled resources (.res); "" when unknown
    std::string signScript;
    ReleaseExpectations expected;
};

// The installed settings (share/quorvel-launcher/ beside the tool's bin/), else the build tree's.
// Throws ToolError when neither is there or the file is damaged.
const ReleaseSettings& release_settings();

// The branding the build's settings give the launcher and its signature.
BrandingExpectations branding_of(const ReleaseSettings& settings);

// Reads one settings file; paths in it are taken relative to its folder.
ReleaseSettings load_release_settings(const std::string& path);
