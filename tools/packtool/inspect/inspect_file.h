// Inspection: the report on a pack or a released launcher image (a file starting with "MZ"),
// as the launcher and Windows see it. Used by 'inspect' and, as its final gate, 'release'.
#pragma once

#include <string>

#include "inspect/inspect_report.h"

// Throws ToolError when the file can't be read.
InspectReport inspect_file(const std::string& path, const InspectOptions& options);
