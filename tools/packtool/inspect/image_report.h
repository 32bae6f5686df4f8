// Inspection of a released launcher image (a Windows PE file) rather than a bare pack: every
// fact it declares to Windows, its resources, its packs and its signatures.
#pragma once

#include <string>

#include "inspect/inspect_report.h"
#include "pe/pe_bytes.h"

// The report on the image in bytes, read from path. A linked launcher without packs gets the
// one problem "no packs embedded".
InspectReport report_on_image(const std::string& path, Bytes bytes, const InspectOptions& options);
