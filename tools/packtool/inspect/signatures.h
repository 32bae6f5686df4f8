// The Authenticode signatures of a released image as osslsigncode reads them: digest, signer,
// time stamp and whether each verifies.
#pragma once

#include "common/tool_error.h"

#include <string>
#include <vector>

// The root that res/sign.sh makes for its throwaway test PKI (SIGN_TEST_PKI=1), as osslsigncode
// prints a certificate's name. Each run makes a new key, so its subject is what tells it.
extern const char* const kTestRootSubject;

struct SignatureFacts {
    std::string digest;              // "SHA1", "SHA256"
    std::string signer;              // the signer certificate's subject
    std::string issuer;              // the signer certificate's issuer
    std::string timestamp;           // "" when the signature carries none; as osslsigncode prints it
    std::string timestampUtc;        // the same in ISO 8601 ("2026-12-18T22:36:09Z"); "" when unknown
    std::string description;         // SpcSpOpusInfo's text description, shown by Windows; "" when none
    std::string url;                 // SpcSpOpusInfo's URL; "" when none
    bool digestMatches = false;      // the file's digest is the one signed
    bool verified = false;           // chain and time stamp verified against the given CAs
    bool timestampVerified = false;  // the time stamp's own signature and chain verified
    bool rfc3161 = false;            // the time stamp is an RFC 3161 token (it carries a serial number)
    std::string chainError;          // osslsigncode's first complaint about the chains; "" when none

    // Made with the throwaway test PKI: its certificate is issued by the test root.
    bool byTestPki() const { return issuer == kTestRootSubject; }
};

struct SignatureReport {
    bool checked = false;
    std::string note;  // why not checked, or what the chain was verified against
    std::vector<SignatureFacts> signatures;
};

// Runs `osslsigncode verify` on path, against caFile (or the system's roots when it is "") for the
// signer's chain and tsaCaFile (caFile when "") for the time stamps.
SignatureReport read_signatures(const std::string& path, const std::string& caFile, const std::string& tsaCaFile = "");

// What keeps the signatures from being those Windows accepts for a release: a SHA-1 signature
// with a time stamp and nested in it a SHA-256 signature with an RFC 3161 time stamp, each
// chain verified against caFile ("" for this machine's roots). One per fault; none when the
// signatures are right.
struct SignatureProblem {
    std::string message;
    std::vector<Hint> hints{};  // a chain that doesn't verify: Remedy::NameRoots
};
std::vector<SignatureProblem> signature_shape_problems(const SignatureReport& report, const std::string& caFile);

// osslsigncode's "Dec 18 22:36:09 2026 GMT" as ISO 8601 UTC, "2026-12-18T22:36:09Z"; "" for
// any other text.
std::string iso_utc_time(const std::string& openSslTime);
