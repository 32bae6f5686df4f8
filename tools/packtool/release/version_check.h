// The check of a released image's version resource against the build's settings: none when the
// build links none; else each text and each version number as the settings give it.
#pragma once

#include <vector>

#include "pe/pe_resources.h"
#include "release/release_checks.h"
#include "release/version_expectations.h"

// One fact "version resource" ("none" or "present" as expected) when the build links none or the
// image has none (or one that can't be read); else one fact a text: "product name",
// "product version" (with its number, "\"2.1\" (2.1.0.0)"), "file version", "company",
// "file description", "copyright", each quoted or "none".
std::vector<Fact> check_version_resource(const std::vector<Resource>& resources, const VersionExpectations& expected);
