// Fuzzes 'inspect' of a released image on arbitrary bytes: the PE reader, the resource tree,
// the release facts and the check of each pack, run as the command runs them (from a file).
// Any input must end in a report, within the run's time and memory bounds (-timeout,
// -rss_limit_mb), reading nothing outside the file; the sanitizers and the bounds are the checks.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "inspect_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/image_inspect_fuzzer." + std::to_string(getpid()) + ".exe";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();
    std::ostream discard(nullptr);
    inspect_image(path, discard, discard, false);
    inspect_image(path, discard, discard, true);
    return 0;
}
