#include "ship/signing.h"

#include <stdlib.h>

#include <vector>

#include "common/subprocess.h"
#include "common/tool_error.h"
#include "release/release_settings.h"

void sign_release(const std::string& script, const std::string& unsignedFile, const std::string& signedFile,
                  bool unsignedKept) {
    const ReleaseSettings& settings = release_settings();
    std::string program = script.empty() ? settings.signScript : script;
    std::vector<std::string> defaults = {"SIGN_DESCRIPTION=" + settings.signDescription};
    if (!settings.signUrl.empty()) defaults.push_back("SIGN_URL=" + settings.signUrl);
    int exitCode = run_inheriting({program, unsignedFile, signedFile}, defaults);
    if (exitCode != 0) {
        throw ToolError(signedFile, "signing failed: " + program + " exited with " + std::to_string(exitCode) +
                                        " (its messages are above); " +
                                        (unsignedKept ? "the unsigned release is " + unsignedFile
                                                      : "--keep-unsigned keeps the unsigned release for signing "
                                                        "by hand"));
    }
}

std::string test_root_output(const std::string& signedFile) {
    const char* testPki = getenv("SIGN_TEST_PKI");
    if (testPki == nullptr || std::string(testPki) != "1") return "";
    const char* caOut = getenv("SIGN_TEST_CA_OUT");
    return caOut != nullptr && *caOut != '\0' ? caOut : signedFile + ".test-ca.pem";
}

std::string signature_root(const std::string& signedFile) {
    std::string testRoot = test_root_output(signedFile);
    if (!testRoot.empty()) return testRoot;
    const char* ca = getenv("SIGN_CA_FILE");
    return ca != nullptr ? ca : "";
}
