// What inspect found in one file, shown as text or as one JSON object (docs/inspect-json.md):
// every checked fact with its value, the resources, the packs with every entry, the
// certificate table and the signatures, and the problems that fail the file.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "inspect/signatures.h"
#include "pack/import_closure.h"
#include "pack/pack_contents.h"
#include "pe/pe_version.h"
#include "release/release_checks.h"
#include "release/release_resources.h"

struct InspectOptions {
    bool expectSigned = true;
    bool json = false;
    std::string caFile;                     // verify the signatures against it; "" shows them unverified
    std::string tsaCaFile;                  // the time-stamp servers' roots; "" takes caFile's
    bool allowTestSignature = false;        // a signature by the throwaway test PKI passes (test builds)
    std::vector<std::string> allowMissing;  // DLLs the packs may lack (pack/import_closure.h)
    ReleaseResources resources;             // the version resource and icon the release set over the build's
    bool expectX86Only = false;             // the release asked for one pack in both slots (--x86-only)
    // What the signing was asked to show, when the release says (a release file or SIGN_*
    // setting); unset: the build's settings.
    std::optional<std::string> signDescription, signUrl;
};

struct Problem {
    std::string file;  // the file, or "FILE resource PACKX64" for a pack inside an image
    std::string message;
    std::vector<Hint> hints{};  // what helps, for the command to say in its options
};

struct PackReport {
    std::optional<std::string> resource;  // "PACKX64" inside an image; unset for a pack file
    std::optional<PackSlot> slot;         // the processor it is for (its resource, or its main executable)
    uint64_t size = 0;
    std::optional<PackContents> contents;  // unset when the reader refuses it
    std::vector<std::string> sha256;       // per entry; "" where it doesn't inflate
    std::optional<ImportClosure> imports;  // how each entry's imports resolve; unset without a main executable
};

struct ResourceReport {
    std::string label;  // "RT_ICON 1 language 0x0809, 9640 bytes"
    std::string type, name, language;
    uint64_t size;
    std::string sha256;
};

struct CertificateTable {
    uint32_t offset, size;
};

// Whether a released image is this build's linked launcher plus its own packs (ship/
// launcher_proof.h): its bytes, signature apart, are those of embedding them into it.
struct LauncherIdentity {
    bool thisBuilds = false;
    std::string sha256;      // this build's linked launcher's
    std::string difference;  // what differs, when it isn't; "" when it is
};

struct InspectReport {
    std::string file;
    std::string kind;  // "pack" or "image"
    uint64_t size = 0;
    std::vector<Fact> facts;  // images only
    // images only: the vendor's branding (support address, staging folder name, icon, version
    // resource and, when signed, each signature's description and URL), each against the
    // build's settings
    std::vector<Fact> branding;
    std::vector<IconImage> icon;             // the images of the icon group found
    std::optional<VersionResource> version;  // the version resource found; unset: none, or unreadable
    std::vector<ResourceReport> resources;
    std::vector<PackReport> packs;
    bool x86Only = false;  // images only: both pack resources hold the one x86 pack (release --x86-only)
    std::optional<CertificateTable> certificateTable;
    std::optional<SignatureReport> signatures;
    std::optional<LauncherIdentity> launcher;  // images with packs, once proven or not; unset else
    bool anotherBuildsLauncher = false;        // its facts show the launcher of another build's settings
    std::vector<Problem> problems;
    std::vector<Problem> warnings;  // don't fail the file: missing delay-loaded DLLs

    bool passed() const { return problems.empty(); }
};

void print_report_text(const InspectReport& report, std::ostream& out);
void print_report_json(const InspectReport& report, std::ostream& out);
