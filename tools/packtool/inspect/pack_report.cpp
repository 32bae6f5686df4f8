#include "inspect/pack_report.h"

#include <zlib.h>

#include "common/sha256.h"
#include "pack/pack_check.h"

PackReport pack_report(const std::string& label, const std::vector<uint8_t>& bytes, std::optional<PackSlot> slot,
                       const std::vector<std::string>& allowMissing, InspectReport& inspection) {
    PackCheck check = check_pack(bytes, slot, allowMissing);
    PackReport report;
    report.size = bytes.size();
    report.slot = check.slot;
    report.imports = std::move(check.imports);
    auto hints_of = [](const std::map<size_t, std::vector<Hint>>& hints, size_t i) {
        auto found = hints.find(i);
        return found == hints.end() ? std::vector<Hint>{} : found->second;
    };
    for (size_t i = 0; i < check.problems.size(); ++i)
        inspection.problems.push_back({label, check.problems[i], hints_of(check.problemHints, i)});
    for (size_t i = 0; i < check.warnings.size(); ++i)
        inspection.warnings.push_back({label, check.warnings[i], hints_of(check.warningHints, i)});
    if (check.contents) {
        for (const PackEntryContents& e : check.contents->entries)
            report.sha256.push_back(e.inflateResult == Z_OK ? sha256_hex(e.data) : "");
    }
    report.contents = std::move(check.contents);
    return report;
}

InspectReport report_on_pack_file(const std::string& path, const std::vector<uint8_t>& bytes,
                                  const std::vector<std::string>& allowMissing) {
    InspectReport report;
    report.file = path;
    report.kind = "pack";
    report.size = bytes.size();
    report.packs.push_back(pack_report(path, bytes, std::nullopt, allowMissing, report));
    return report;
}
