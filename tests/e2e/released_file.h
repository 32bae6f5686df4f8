// The released file, made as scripts/release.sh makes it: the demo tool packed for both sides with
// the default compressor, the packs embedded into the linked launcher, the result signed by
// res/sign.sh (test PKI); and the check of a run that starts the demo from it.
#pragma once

#include "wine_run.h"

#include <string>
#include <vector>

namespace e2e {

extern const char* const kDemoMain;  // the demo tool's main executable

// The demo tool's files of one side, in the release command's order (host paths).
std::vector<std::string> demo_files(Side side);

struct ReleasedFile {
    std::string x64Pack, x86Pack;
    std::string unsignedImage, signedImage;
    std::string ca;  // the throwaway root that signed it
};

// Made once per run of the test program: signing makes keys, which takes a moment.
const ReleasedFile& released_file();

// The run of the released file ended by itself with exit code 0 and no box, and the side's demo
// started from the staging folder with the tail after its quoted path, as its report (written to
// the Windows path report) says; its files are there byte for byte.
void expect_demo_started(const Prefix& prefix, const RunResult& run, const std::string& report, Side side,
                         const std::string& tail);

}  // namespace e2e
