// The Authenticode signatures of a released image, as the tool reads them itself
// (inspect/authenticode.h): digest, signer, description, time stamp and whether each verifies;
// and the rule of the shape a release's signatures must have.
#pragma once

#include "common/tool_error.h"

#include <string>
#include <vector>

// The root that res/sign.sh makes for its throwaway test PKI (SIGN_TEST_PKI=1), as a
// certificate's name is shown ("/O=.../CN=..."). Each run makes a new key, so its subject is
// what tells it.
extern const char* const kTestRootSubject;

enum class TimeStampKind { None, CounterSignature, Rfc3161 };

struct SignatureFacts {
    std::string digest;              // "SHA1", "SHA256": the algorithm of SpcIndirectDataContent's digest
    std::string signer;              // the signer certificate's subject
    std::string issuer;              // the signer certificate's issuer
    std::string timestamp;           // "" when the signature carries none; "Dec 18 22:36:09 2026 GMT"
    std::string timestampUtc;        // the same in ISO 8601 ("2026-12-18T22:36:09Z"); "" when unknown
    std::string description;         // SpcSpOpusInfo's text description, shown by Windows; "" when none
    std::string url;                 // SpcSpOpusInfo's URL; "" when none
    bool digestMatches = false;      // the digest recomputed over the image is the one signed
    bool verified = false;           // signature, chain and time stamp all verified
    bool timestampVerified = false;  // the time stamp's own signature and chain verified
    TimeStampKind timestampKind = TimeStampKind::None;
    std::string problem;        // why it doesn't verify: the first fault found; "" when verified
    bool chainProblem = false;  // the problem is a chain that doesn't reach the roots given

    bool rfc3161() const { return timestampKind == TimeStampKind::Rfc3161; }
    // Made with the throwaway test PKI: its certificate is issued by the test root.
    bool byTestPki() const { return issuer == kTestRootSubject; }
};

struct SignatureProblem {
    std::string message;
    std::vector<Hint> hints{};  // a chain that doesn't verify: Remedy::NameRoots
};

struct SignatureReport {
    bool checked = false;                    // the certificate table's signatures were read
    std::string note;                        // what the chains were verified against, or why nothing was read
    std::vector<SignatureFacts> signatures;  // the outer signature, then the nested one
    // What breaks the strict shape of the certificate table and of the SignedData (a second
    // WIN_CERTIFICATE, padding, an unauthenticated attribute the shape doesn't need), each
    // naming what was found where.
    std::vector<SignatureProblem> structure;
    std::vector<std::string> selfSignedPem;  // the self-signed certificates the signatures carry, PEM
};

// What keeps the signatures from being those Windows accepts for a release: a SHA-1 signature
// with a time stamp and nested in it a SHA-256 signature with an RFC 3161 time stamp, each
// chain verified against caFile ("" for this machine's roots). One per fault; none when the
// signatures are right.
std::vector<SignatureProblem> signature_shape_problems(const SignatureReport& report, const std::string& caFile);
