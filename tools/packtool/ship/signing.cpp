#include "ship/signing.h"

#include <stdlib.h>

#include <vector>

#include "common/subprocess.h"
#include "common/tool_error.h"
#include "release/release_settings.h"

void sign_release(const std::string& script, const std::string& unsignedFile, const std::string& signedFile) {
    const ReleaseSettings& settings = release_settings();
    std::string program = script.empty() ? settings.signScript : script;
    std::vector<std::string> defaults = {"SIGN_DESCRIPTION=" + settings.signDescription};
    if (!settings.signUrl.empty()) defaults.push_back("SIGN_URL=" + settings.signUrl);
    int exitCode = run_inheriting({program, unsignedFile, signedFile}, defaults);
    if (exitCode != 0) {
        throw ToolError(signedFile, "signing failed: " + program + " exited with " + std::to_string(exitCode) +
                                        " (its messages are above); the unsigned release is " + unsignedFile);
    }
}

std::string signature_root(const std::string& signedFile) {
    const char* testPki = getenv("SIGN_TEST_PKI");
    if (testPki != nullptr && std::string(testPki) == "1") {
        const char* caOut = getenv("SIGN_TEST_CA_OUT");
        return caOut != nullptr ? caOut : signedFile + ".test-ca.pem";
    }
    const char* ca = getenv("SIGN_CA_FILE");
    return ca != nullptr ? ca : "";
}
