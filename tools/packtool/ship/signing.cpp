#include "ship/signing.h"

#include <stdlib.h>

#include <vector>

#include "common/subprocess.h"
#include "common/tool_error.h"
#include "release/release_settings.h"

const char* sign_setting(const char* name, const std::vector<std::string>& settings) {
    std::string prefix = std::string(name) + "=";
    for (const std::string& setting : settings)
        if (setting.rfind(prefix, 0) == 0) return setting.c_str() + prefix.size();
    return getenv(name);
}

void sign_release(const std::string& script, const std::string& unsignedFile, const std::string& signedFile,
                  bool unsignedKept, const std::vector<std::string>& fileSettings) {
    const ReleaseSettings& settings = release_settings();
    std::string program = script.empty() ? settings.signScript : script;
    std::vector<std::string> defaults = {"SIGN_DESCRIPTION=" + settings.signDescription};
    if (!settings.signUrl.empty()) defaults.push_back("SIGN_URL=" + settings.signUrl);
    int exitCode = run_inheriting({program, unsignedFile, signedFile}, defaults, fileSettings);
    if (exitCode != 0) {
        throw ToolError(signedFile, "signing failed: " + program + " exited with " + std::to_string(exitCode) +
                                        " (its messages are above); " +
                                        (unsignedKept ? "the unsigned release is " + unsignedFile
                                                      : "--keep-unsigned keeps the unsigned release for signing "
                                                        "by hand"));
    }
}

std::string test_root_output(const std::string& signedFile, const std::vector<std::string>& settings) {
    const char* testPki = sign_setting("SIGN_TEST_PKI", settings);
    if (testPki == nullptr || std::string(testPki) != "1") return "";
    const char* caOut = sign_setting("SIGN_TEST_CA_OUT", settings);
    return caOut != nullptr && *caOut != '\0' ? caOut : signedFile + ".test-ca.pem";
}

std::string signature_root(const std::string& signedFile, const std::vector<std::string>& settings) {
    std::string testRoot = test_root_output(signedFile, settings);
    if (!testRoot.empty()) return testRoot;
    const char* ca = sign_setting("SIGN_CA_FILE", settings);
    return ca != nullptr ? ca : "";
}
