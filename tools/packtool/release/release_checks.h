// A released launcher image checked fact by fact against what the build that made it expects
// (release_expectations.h); only the certificate table's placement is what signing makes of any
// image. The one place of release policy: the PE library (pe/) reads and writes images and knows
// none of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pe/pe_image.h"
#include "pe/pe_resources.h"
#include "release/release_expectations.h"

// One checked fact: its value in the image and the value the release must have.
struct Fact {
    std::string fact;
    std::string expected;
    std::string found;
    bool ok() const { return expected == found; }
};

// Every fact of the released image that is checked, with its value. expectSigned: the
// certificate table must be there and well placed; otherwise (the file before signing) it must
// be absent.
std::vector<Fact> check_release_facts(const PeImage& image, const std::vector<Resource>& resources, bool expectSigned,
                                      const ReleaseExpectations& expected);

// The branding found in the image, each against the build's: the support address and staging
// folder name among the UTF-16 texts of .rdata, the icon's images and the version resource.
std::vector<Fact> check_branding(const PeImage& image, const std::vector<Resource>& resources,
                                 const BrandingExpectations& expected);

// What a release is checked for besides its packs and signatures.
struct ImageCheck {
    std::vector<Fact> facts;     // check_release_facts
    std::vector<Fact> branding;  // check_branding
};
ImageCheck check_image(const PeImage& image, const std::vector<Resource>& resources, bool expectSigned,
                       const ReleaseExpectations& expected, const BrandingExpectations& branding);

// When the image's launcher is another build's (the support address or staging folder name, which
// only the build compiles in, are not this build's): one line that says so and names every fact
// that differs, for a caller to print in place of a message each; unset otherwise.
std::optional<std::string> another_builds_launcher(const ImageCheck& check);

// The messages of the facts that fail: "FACT: expected X, found Y". The one verdict on an
// image's facts, given by inspect and by embed before it writes.
std::vector<std::string> failed_facts(const std::vector<Fact>& facts);
