// Signing a release with the signing script (res/sign.sh, installed beside the tool).
#pragma once

#include <string>
#include <vector>

// Runs script (the settings' when "") on unsignedFile, writing signedFile, with the build's
// description and URL unless the environment sets them. fileSettings ("SIGN_NAME=value", the
// release file's) are set over the script's environment. Throws ToolError when it fails.
void sign_release(const std::string& script, const std::string& unsignedFile, const std::string& signedFile,
                  const std::vector<std::string>& fileSettings = {});

// The root the signatures must reach: the test PKI's when it was asked for (SIGN_TEST_PKI=1),
// else SIGN_CA_FILE, else "" (not verified against a given root); each setting as settings
// give it, else as the environment does.
std::string signature_root(const std::string& signedFile, const std::vector<std::string>& settings = {});
