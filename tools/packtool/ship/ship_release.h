// Shipping a tool in one step: build both packs, embed them into the linked launcher, sign,
// and inspect the result once. The packs are checked as they are built and the final
// inspection checks everything again on the released file, so embed does not check them
// between: no entry is inflated twice. The inspection is the release's gate.
//
// Before any of it, every file the release will write is checked against every file and folder
// it reads (common/output_checks.h), and both sides' files are gathered.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "inspect/inspect_report.h"
#include "pack/pack_build.h"

// How the command that asked for a release names what the user gave it, for the messages of
// the output checks: the release itself knows files, not options.
struct ReleaseInputNames {
    std::string x64 = "the x64 files", x86 = "the x86 files";
    std::string image = "the given launcher", signScript = "the given signing script";
    std::string otherOutput = "write the release elsewhere";  // how to move an output that can't be written
};

struct ReleaseRequest {
    std::string mainName;               // UTF-8, the same on both sides
    std::vector<std::string> x64, x86;  // files, or folders whose files are all taken
    std::string output;                 // the released file
    bool unsignedOnly = false;          // stop before signing: output is the unsigned release
    bool keepUnsigned = false;          // keep the unsigned release beside output, as OUT-unsigned.exe
    bool followLinks = false;           // pack what links among the files point to
    std::string image;                  // the linked launcher; "": the settings'
    std::string signScript;             // "": the settings'
    unsigned jobs = 0;                  // as for build_pack
    bool progress = false;
    std::vector<std::string> signSettings;  // "SIGN_NAME=value" set over the signing script's environment
    std::string releaseFile;                // the release file signSettings came from; "" when none
    std::vector<std::string> allowMissing;  // DLLs the packs may lack, for build and final inspection
    bool allowTestSignature = false;        // the final inspection passes a test-PKI signature
    std::map<std::string, std::string> versionTexts;  // the release's version texts by VersionText key, over the build's
    std::string icon;                                 // the release's .ico file; "": the build's icon
    bool x86Only = false;                   // no x64 files: the x86 pack goes into both slots
    bool allowDemoBranding = false;         // the release is the demo's: its build may keep every branding default
    ReleaseInputNames names;                // for messages
};

struct ReleaseOutcome {
    InspectReport report;                   // the final inspection of output
    std::string listing;                    // the file holding its full text listing
    std::string bill;                       // the bill of materials (OUT.cdx.json); "" when it failed
    std::vector<PackSource> followedLinks;  // the links packed as the files they point to
};

// Where the unsigned release is kept (--keep-unsigned): "out/T.exe" -> "out/T-unsigned.exe".
std::string unsigned_release_name(const std::string& output);

// What a release promises of its output, the one turning of a release's request into the
// inspection's expectations: for the release's own final inspection and for a later 'inspect
// --config' of the same release file. Signed or not, the DLLs allowed missing, the test PKI if
// allowed, the signature's description and URL, and the roots that its signing settings name
// (signing.h: named_signature_roots). With none named, the release alone checks the chain
// against the chain's own root, which it takes from the file it signed.
InspectOptions release_expectations(const ReleaseRequest& request);

// The version resource and icon the release sets over the build's (release/release_resources.h).
// Throws ToolError for an icon file that can't be read or a version Windows can't read.
ReleaseResources release_resources(const ReleaseRequest& request);

// Throws ToolError when a step fails before the inspection.
ReleaseOutcome ship_release(const ReleaseRequest& request, std::ostream& err);
