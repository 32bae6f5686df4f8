// Verifying a released file against the files it was made from: both packs made again from the
// named folders with the release's settings, embedded into this build's linked launcher (with the
// file's own version resource and icon, as ship/launcher_proof.h takes them), and the result
// compared with the released file, signature apart. Packs are reproducible (the same files give
// the same pack, whatever the number of threads), so every byte must match. The bill of materials
// beside the file, when there is one, must be the one the file gives.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct VerifyRequest {
    std::string released;  // the released file
    std::string mainName;
    std::vector<std::string> x64, x86;  // files, or folders whose files are all taken
    bool x86Only = false;               // the x86 files in both packs (release --x86-only); no x64
    bool followLinks = false;
    unsigned jobs = 0;
    std::vector<std::string> allowMissing;
};

struct VerifyOutcome {
    bool matches = false;
    std::string file;        // where the first difference is: a side's file, the released file, the bill
    std::string difference;  // what it is; "" when everything matches
    std::string launcherSha256;
    std::string bill;  // the bill of materials checked; "" when none lies beside the file
};

// Throws ToolError when a file can't be read or a pack can't be made (as release would refuse it).
VerifyOutcome verify_release(const VerifyRequest& request, std::ostream& err);
