// The bill of materials of a release, OUT.cdx.json beside the released file: a CycloneDX 1.6
// JSON document naming the released file, this build's launcher (its version and SHA-256) and
// every packed file of each side (name, size, SHA-256, processor, and the product, company and
// versions of its version resource where it has one), with the DLLs each file imports as its
// dependencies: the pack's own, and those of Windows (or allowed missing) as components that are
// not shipped. Made from the inspection of the released file alone, so that the same file always
// gives the same bill (no time stamp, no random serial number): 'verify' makes it again to check
// the one beside the file.
#pragma once

#include <string>

#include "inspect/inspect_report.h"

// "out/T.exe" -> "out/T.exe.cdx.json".
std::string bill_name(const std::string& released);

// The bill, as its file holds it (UTF-8, a line break at the end). fileSha256: the released
// file's; the report: its inspection, packs and imports read.
std::string bill_of_materials(const InspectReport& report, const std::string& fileSha256);
