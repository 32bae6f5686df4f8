// The Authenticode signatures of a released image as osslsigncode reads them: digest, signer,
// time stamp and whether each verifies.
#pragma once

#include <string>
#include <vector>

struct SignatureFacts {
    std::string digest;          // "SHA1", "SHA256"
    std::string signer;          // the signer certificate's subject
    std::string timestamp;       // "" when the signature carries none
    bool digestMatches = false;  // the file's digest is the one signed
    bool verified = false;       // chain and time stamp verified against the given CAs
};

struct SignatureReport {
    bool checked = false;
    std::string note;  // why not checked, or what the chain was verified against
    std::vector<SignatureFacts> signatures;
};

// Runs `osslsigncode verify` on path (against caFile, or the system's roots when it is "").
SignatureReport read_signatures(const std::string& path, const std::string& caFile);
