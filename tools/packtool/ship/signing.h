// Signing a release with the signing script (res/sign.sh, installed beside the tool).
#pragma once

#include <string>

// Runs script (the settings' when "") on unsignedFile, writing signedFile, with the build's
// description and URL unless the environment sets them. Throws ToolError when it fails.
void sign_release(const std::string& script, const std::string& unsignedFile, const std::string& signedFile);

// The roots the signing verified against, for the release's own inspection.
struct SignatureRoots {
    std::string ca;   // the signer's chain
    std::string tsa;  // the time-stamp servers'
};

// The roots sign.sh used for signedFile: the test PKI's root when it was asked for
// (SIGN_TEST_PKI=1); else SIGN_CA_FILE; else the chain's own root, the self-signed certificates
// among those the signature carries, written to signedFile + ".chain-root.pem". The time stamps
// are checked against SIGN_TSA_CA_FILE or this machine's roots (the test root with the test PKI).
// Throws ToolError when the chain's root can't be read from the signed file.
SignatureRoots signature_roots(const std::string& signedFile);
