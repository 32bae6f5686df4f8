#include "inspect/signatures.h"

#include <algorithm>

const char* const kTestRootSubject = "/O=Quorvel Test/CN=Quorvel Test Root CA";

namespace {

std::string where_verified(const std::string& caFile) {
    return caFile.empty() ? "this machine's trusted roots" : caFile;
}

// Why a chain may not verify: the roots it should reach were not the ones given.
std::string chain_fact(const std::string& caFile) {
    if (caFile.empty()) return "a certificate of a private or test root verifies only against that root";
    return "the signer's chain reaches none of these roots";
}

std::string which(size_t index, const SignatureFacts& s) {
    return "signature " + std::to_string(index + 1) + " (" + (s.digest.empty() ? "unknown digest" : s.digest) + ")";
}

std::string stamp_found(const SignatureFacts& s) {
    switch (s.timestampKind) {
        case TimeStampKind::None: return " without time stamp";
        case TimeStampKind::CounterSignature: return " with a counter-signature time stamp";
        case TimeStampKind::Rfc3161: return " with an RFC 3161 time stamp";
    }
    return "";
}

std::string shape_found(const SignatureReport& report) {
    std::string found;
    for (const SignatureFacts& s : report.signatures) {
        if (!found.empty()) found += " with nested ";
        found += (s.digest.empty() ? "unknown digest" : s.digest) + stamp_found(s);
    }
    return found.empty() ? "none" : found;
}

}  // namespace

std::vector<SignatureProblem> signature_shape_problems(const SignatureReport& report, const std::string& caFile) {
    std::vector<SignatureProblem> problems = report.structure;
    const std::vector<SignatureFacts>& all = report.signatures;
    bool shaped = all.size() == 2 && all[0].digest == "SHA1" && all[0].timestampKind != TimeStampKind::None &&
                  all[1].digest == "SHA256" && all[1].rfc3161();
    if (!shaped && !all.empty())
        problems.push_back({"the signatures are " + shape_found(report) +
                            ", where Windows needs a SHA-1 signature with a time stamp and nested in it a SHA-256 "
                            "signature with an RFC 3161 time stamp: sign the release with sign.sh (docs/signing.md)"});
    for (size_t i = 0; i < all.size(); ++i) {
        const SignatureFacts& s = all[i];
        if (!s.digestMatches || s.verified) continue;  // a changed file is said on its own
        if (s.chainProblem)
            problems.push_back({which(i, s) + " does not verify against " + where_verified(caFile) + " (" + s.problem +
                                    "): " + chain_fact(caFile),
                                {{Remedy::NameRoots}}});
        else
            problems.push_back({which(i, s) + ": " + s.problem});
    }
    return problems;
}
