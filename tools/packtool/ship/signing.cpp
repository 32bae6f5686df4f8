#include "ship/signing.h"

#include <stdlib.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

#include "common/file_io.h"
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

namespace {

const char* const kSystemRoots = "/etc/ssl/certs/ca-certificates.crt";  // as sign.sh's default

std::string setting(const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? value : "";
}

std::string program(const char* name) {
    std::optional<std::string> found = find_on_path(name);
    if (!found) throw ToolError("", std::string(name) + " is not on PATH: install it to check the signed release");
    return *found;
}

// The self-signed certificates of openssl's "-print_certs" listing ("subject=", "issuer=", PEM).
std::string self_signed_certificates(const std::string& listing) {
    std::istringstream lines(listing);
    std::string line, subject, issuer, pem, roots;
    bool inPem = false;
    while (std::getline(lines, line)) {
        if (line.rfind("subject=", 0) == 0) subject = line.substr(8);
        if (line.rfind("issuer=", 0) == 0) issuer = line.substr(7);
        if (line == "-----BEGIN CERTIFICATE-----") inPem = true;
        if (inPem) pem += line + "\n";
        if (line == "-----END CERTIFICATE-----") {
            if (!subject.empty() && subject == issuer) roots += pem;
            inPem = false;
            pem.clear();
        }
    }
    return roots;
}

std::string chain_root(const std::string& signedFile) {
    std::string signature = signedFile + ".signature.pem", roots = signedFile + ".chain-root.pem";
    ProgramResult extract =
        run_capturing({program("osslsigncode"), "extract-signature", "-pem", "-in", signedFile, "-out", signature});
    ProgramResult listing = run_capturing({program("openssl"), "pkcs7", "-in", signature, "-print_certs"});
    remove(signature.c_str());
    std::string pem = self_signed_certificates(listing.out);
    if (extract.exitCode != 0 || listing.exitCode != 0 || pem.empty())
        throw ToolError(signedFile,
                        "its signature carries no self-signed root to check the chain against: set "
                        "SIGN_CA_FILE to the trusted roots (docs/signing.md)");
    write_file_or_refuse(roots, std::vector<uint8_t>(pem.begin(), pem.end()));
    return roots;
}

}  // namespace

SignatureRoots signature_roots(const std::string& signedFile) {
    if (setting("SIGN_TEST_PKI") == "1") {
        std::string root =
            setting("SIGN_TEST_CA_OUT").empty() ? signedFile + ".test-ca.pem" : setting("SIGN_TEST_CA_OUT");
        return {root, root};
    }
    std::string tsa = setting("SIGN_TSA_CA_FILE").empty() ? kSystemRoots : setting("SIGN_TSA_CA_FILE");
    if (!setting("SIGN_CA_FILE").empty()) return {setting("SIGN_CA_FILE"), tsa};
    return {chain_root(signedFile), tsa};
}
