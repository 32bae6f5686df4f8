// Fuzzes the tool's reading of a pack ('inspect' of a pack file) against the launcher's own
// check (pack_check in launcher/pack_reader.h), on arbitrary bytes:
// - the tool accepts a pack only when the launcher does;
// - when the launcher refuses one, the tool refuses it too, and its explanation of the fault
//   (explain_pack_fault) names one;
// - when the launcher accepts one, the explanation finds no fault, and any refusal by the tool
//   is one of its release rules, which the launcher does not check before extracting: an entry
//   that doesn't inflate within 16 MiB (the launcher finds that only while extracting), two
//   entries of the same name, a main executable that isn't among the entries or isn't a
//   Windows program, and the other payload checks.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "inspect/pack_report.h"
#include "pack_reader/pack_reader.h"
#include "pack/pack_explain.h"

namespace {

void check(bool condition) {
    if (!condition) abort();
}

// The release rules are many and worded by the tool (payload checks among them); what they
// share is that none is the structural refusal, which is the launcher's.
bool only_release_rules(const std::string& errors) { return errors.find("not a valid pack") == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // inspect reads a file starting with "MZ" as an image: that is the other fuzzer's.
    if (size >= 2 && data[0] == 'M' && data[1] == 'Z') return 0;
    std::vector<uint8_t> bytes(data, data + size);
    static const uint8_t kNothing = 0;
    const uint8_t* pack = bytes.empty() ? &kNothing : bytes.data();

    PackHeader header;
    bool launcherAccepts = pack_check(pack, uint32_t(size), &header);
    InspectReport report = report_on_pack_file("pack", bytes);
    bool toolAccepts = report.passed();
    std::string errors;
    for (const Problem& problem : report.problems) errors += problem.message + "\n";
    std::string explanation = explain_pack_fault(pack, uint32_t(size));

    if (!launcherAccepts) {
        check(!toolAccepts);
        check(!explanation.empty());
    } else {
        check(explanation.empty());
        check(toolAccepts || only_release_rules(errors));
    }
    return 0;
}
