// Fuzzes 'inspect' of a released image on arbitrary bytes: the PE reader, the resource tree,
// the release facts, the check of each pack and the reading of the certificate table and its
// signatures (from image_regressions/signed-release.exe, signed by the test PKI), as the
// command runs them. Any input must end in a report, within
// the run's time and memory bounds (-timeout, -rss_limit_mb), reading nothing outside the
// input; the sanitizers and the bounds are the checks.
#include <stdint.h>

#include "inspect/image_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InspectOptions options;
    options.expectSigned = false;
    report_on_image("fuzzed.exe", Bytes(data, data + size), options);
    return 0;
}
