// Signing a release with the signing script (res/sign.sh, installed beside the tool).
#pragma once

#include <string>

// Runs script (the settings' when "") on unsignedFile, writing signedFile, with the build's
// description and URL unless the environment sets them. Throws ToolError when it fails;
// unsignedKept: unsignedFile stays afterwards, and the message says where it is.
void sign_release(const std::string& script, const std::string& unsignedFile, const std::string& signedFile,
                  bool unsignedKept);

// The root certificate the signing script writes beside signedFile when the test PKI was asked
// for (SIGN_TEST_PKI=1): SIGN_TEST_CA_OUT, else signedFile.test-ca.pem; "" without the test PKI.
std::string test_root_output(const std::string& signedFile);

// The root the signatures must reach: the test PKI's when it was asked for, else SIGN_CA_FILE,
// else "" (not verified against a given root).
std::string signature_root(const std::string& signedFile);
