#include "ship/signing.h"

#include <stdlib.h>

#include <vector>

#include "common/subprocess.h"
#include "common/tool_error.h"
#include "release/release_settings.h"

namespace {

// The setting as the signing script gets it: settings' value, else the environment's.
const char* setting_of(const char* name, const std::vector<std::string>& settings) {
    std::string prefix = std::string(name) + "=";
    for (const std::string& setting : settings)
        if (setting.rfind(prefix, 0) == 0) return setting.c_str() + prefix.size();
    return getenv(name);
}

}  // namespace

void sign_release(const std::string& script, const std::string& unsignedFile, const std::string& signedFile,
                  const std::vector<std::string>& fileSettings) {
    const ReleaseSettings& settings = release_settings();
    std::string program = script.empty() ? settings.signScript : script;
    std::vector<std::string> defaults = {"SIGN_DESCRIPTION=" + settings.signDescription};
    if (!settings.signUrl.empty()) defaults.push_back("SIGN_URL=" + settings.signUrl);
    int exitCode = run_inheriting({program, unsignedFile, signedFile}, defaults, fileSettings);
    if (exitCode != 0) {
        throw ToolError(signedFile, "signing failed: " + program + " exited with " + std::to_string(exitCode) +
                                        " (its messages are above); the unsigned release is " + unsignedFile);
    }
}

std::string signature_root(const std::string& signedFile, const std::vector<std::string>& settings) {
    const char* testPki = setting_of("SIGN_TEST_PKI", settings);
    if (testPki != nullptr && std::string(testPki) == "1") {
        const char* caOut = setting_of("SIGN_TEST_CA_OUT", settings);
        return caOut != nullptr && *caOut != '\0' ? caOut : signedFile + ".test-ca.pem";
    }
    const char* ca = setting_of("SIGN_CA_FILE", settings);
    return ca != nullptr ? ca : "";
}
