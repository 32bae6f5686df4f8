// Signing a release with the signing script (res/sign.sh, installed beside the tool).
#pragma once

#include <string>
#include <vector>

// Runs script (the settings' when "") on unsignedFile, writing signedFile, with the build's
// description and URL unless the environment sets them. fileSettings ("SIGN_NAME=value", the
// release file's) are set over the script's environment. Throws ToolError when it fails;
// unsignedKept: unsignedFile stays afterwards, and the message says where it is.
void sign_release(const std::string& script, const std::string& unsignedFile, const std::string& signedFile,
                  bool unsignedKept, const std::vector<std::string>& fileSettings = {});

// A signing setting as the signing script gets it: settings' value ("SIGN_NAME=value"), else
// the environment's; nullptr when neither sets it.
const char* sign_setting(const char* name, const std::vector<std::string>& settings);

// The root certificate the signing script writes beside signedFile when the test PKI was asked
// for (SIGN_TEST_PKI=1): SIGN_TEST_CA_OUT, else signedFile.test-ca.pem; "" without the test PKI.
std::string test_root_output(const std::string& signedFile, const std::vector<std::string>& settings = {});

// The root the signatures must reach: the test PKI's when it was asked for, else SIGN_CA_FILE,
// else "" (not verified against a given root); each setting as sign_setting gives it.
std::string signature_root(const std::string& signedFile, const std::vector<std::string>& settings = {});
