// Signing a release with the signing script (res/sign.sh, installed beside the tool).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ship/release_cleanup.h"

// The signing settings a release file gave, and that file, whose keys the script's messages
// name for them.
struct FileSignSettings {
    std::vector<std::string> settings;  // "SIGN_NAME=value"
    std::string file;                   // "" when none
};

// Runs script (the settings' when "") on unsignedFile, writing signedFile, with the build's
// description and URL unless the environment sets them, and the file's settings set over the
// script's environment. Throws ToolError when it fails. The script's files lie in one work
// folder (ship/signing_work.h), registered with cleanup when given.
void sign_release(const std::string& script, const std::string& unsignedFile, const std::string& signedFile,
                  const FileSignSettings& fileSettings = {}, ReleaseCleanup* cleanup = nullptr);

// Runs script's check of the signing set-up ("sign.sh --check SAMPLE"), which signs a trial
// copy of sample (the settings' linked launcher when "") and writes nothing, with the settings
// as for sign_release and its output on this process's. Returns the script's exit code.
int check_signing(const std::string& script, const std::string& sample, const FileSignSettings& fileSettings);

// A signing setting as the signing script gets it: settings' value ("SIGN_NAME=value", the
// release file's), else the environment's; unset when neither gives one, or it is empty (the
// script takes an empty setting as not set). For SIGN_DESCRIPTION and SIGN_URL, unset means the
// build's default goes into the signature.
std::optional<std::string> sign_setting(const char* name, const std::vector<std::string>& settings);

// The root certificate the signing script writes beside signedFile when the test PKI was asked
// for (SIGN_TEST_PKI=1): SIGN_TEST_CA_OUT, else signedFile.test-ca.pem; "" without the test PKI.
std::string test_root_output(const std::string& signedFile, const std::vector<std::string>& settings = {});

// Where the chain's own root is written when neither the test PKI nor SIGN_CA_FILE names one:
// signedFile + ".chain-root.pem"; "" when one of them does.
std::string chain_root_output(const std::string& signedFile, const std::vector<std::string>& settings = {});

// The roots the signing verified against, for the release's own inspection.
struct SignatureRoots {
    std::string ca;   // the signer's chain
    std::string tsa;  // the time-stamp servers'
};

// The roots that the settings name for signedFile: the test PKI's root when it was asked for
// (SIGN_TEST_PKI=1), else SIGN_CA_FILE; ca "" when neither names one. The time stamps' roots are
// SIGN_TSA_CA_FILE or this machine's (the test root with the test PKI), as sign.sh takes them.
SignatureRoots named_signature_roots(const std::string& signedFile, const std::vector<std::string>& settings = {});

// The roots sign.sh used for signedFile: the test PKI's root when it was asked for
// (SIGN_TEST_PKI=1); else SIGN_CA_FILE; else the chain's own root, the self-signed certificates
// among those the signature carries, written to chain_root_output. The time stamps are checked
// against SIGN_TSA_CA_FILE or this machine's roots (the test root with the test PKI). Each
// setting as sign_setting gives it. Throws ToolError when the chain's root can't be read from
// the signed file.
// The folder it extracts the signature into is registered with cleanup, when given.
SignatureRoots signature_roots(const std::string& signedFile, const std::vector<std::string>& settings = {},
                               ReleaseCleanup* cleanup = nullptr);
