// The report on a pack: its check (pack/pack_check.h) with every entry's SHA-256, for a pack
// file or a pack inside an image.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "inspect/inspect_report.h"

// The pack in bytes; label names it in problems, slot (when known) is the processor it must be for.
// Its problems and warnings are added to report's; allowMissing as for check_pack.
PackReport pack_report(const std::string& label, const std::vector<uint8_t>& bytes, std::optional<PackSlot> slot,
                       const std::vector<std::string>& allowMissing, InspectReport& report);

// The report on a bare pack file read from path.
InspectReport report_on_pack_file(const std::string& path, const std::vector<uint8_t>& bytes,
                                  const std::vector<std::string>& allowMissing = {});
