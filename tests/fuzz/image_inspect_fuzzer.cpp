// Fuzzes 'inspect' of a released image on arbitrary bytes: the PE reader, the resource tree,
// the release facts and the check of each pack, as the command runs them (the file before
// signing: signatures are the signing tools' to read). Any input must end in a report, within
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
