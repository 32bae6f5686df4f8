// Shipping a tool in one step: build both packs, embed them into the linked launcher, sign,
// and inspect the result once. The packs are checked as they are built and the final
// inspection checks everything again on the released file, so embed does not check them
// between: no entry is inflated twice. The inspection is the release's gate.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "inspect/inspect_report.h"

struct ReleaseRequest {
    std::string mainName;               // UTF-8, the same on both sides
    std::vector<std::string> x64, x86;  // files, or folders whose files are all taken
    std::string output;                 // the released file
    bool unsignedOnly = false;          // stop before signing: output is the unsigned release
    std::string image;                  // the linked launcher; "": the settings'
    std::string signScript;             // "": the settings'
    unsigned jobs = 0;                  // as for build_pack
    bool progress = false;
    bool allowTestSignature = false;  // the final inspection passes a test-PKI signature
};

struct ReleaseOutcome {
    InspectReport report;  // the final inspection of output
    std::string listing;   // the file holding its full text listing
};

// Throws ToolError when a step fails before the inspection.
ReleaseOutcome ship_release(const ReleaseRequest& request, std::ostream& err);
