#include "ship/signing.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "common/file_io.h"
#include "inspect/authenticode.h"
#include "pack/pack_layout.h"
#include "common/subprocess.h"
#include "common/tool_error.h"
#include "release/release_settings.h"
#include "ship/signing_work.h"

std::optional<std::string> sign_setting(const char* name, const std::vector<std::string>& settings) {
    std::string prefix = std::string(name) + "=";
    const char* value = getenv(name);
    for (const std::string& setting : settings) {
        if (setting.rfind(prefix, 0) == 0) {
            value = setting.c_str() + prefix.size();
            break;
        }
    }
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

namespace {

// The signing script to run: script, or the settings' when "".
std::string sign_script_program(const std::string& script) {
    return script.empty() ? release_settings().signScript : script;
}

// Runs the signing script with arguments, the build's defaults beneath the environment and the
// file's settings over it; LAUNCHER_PACK_FILE_SETTINGS and LAUNCHER_PACK_RELEASE_FILE tell it
// which settings came from which file, for its messages.
int run_sign_script(const std::string& script, const std::vector<std::string>& arguments, const FileSignSettings& file,
                    const std::string& workFolder) {
    const ReleaseSettings& settings = release_settings();
    std::vector<std::string> argv = {sign_script_program(script)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> defaults = {"SIGN_DESCRIPTION=" + settings.signDescription};
    if (!settings.signUrl.empty()) defaults.push_back("SIGN_URL=" + settings.signUrl);
    std::vector<std::string> overrides = file.settings;
    overrides.push_back("TMPDIR=" + workFolder);  // every file of the signing step lies in it
    std::string names;
    for (const std::string& setting : file.settings)
        names += (names.empty() ? "" : " ") + setting.substr(0, setting.find('='));
    if (!file.file.empty()) {
        overrides.push_back("LAUNCHER_PACK_FILE_SETTINGS=" + names);
        overrides.push_back("LAUNCHER_PACK_RELEASE_FILE=" + file.file);
    }
    return run_inheriting(argv, defaults, overrides);
}

// The signing step's work folder, made for one run of the script (registered with cleanup,
// which removes it on a signal once the script has ended) and removed with all it holds after.
struct WorkFolder {
    std::string path;
    explicit WorkFolder(ReleaseCleanup* cleanup) {
        auto make = [&] {
            path = make_signing_work_folder();
            if (cleanup) cleanup->add(path);
        };
        if (cleanup)
            cleanup->uninterrupted(make);
        else
            make();
    }
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

int check_signing(const std::string& script, const std::string& sample, const FileSignSettings& fileSettings) {
    std::string trial = sample.empty() ? release_settings().launcherImage : sample;
    if (trial.empty())
        throw ToolError("", "this build has no linked launcher to sign as a trial", {{Remedy::NameImage}});
    remove_abandoned_signing_files("");
    WorkFolder work(nullptr);
    return run_sign_script(script, {"--check", trial}, fileSettings, work.path);
}

void sign_release(const std::string& script, const std::string& unsignedFile, const std::string& signedFile,
                  const FileSignSettings& fileSettings, ReleaseCleanup* cleanup) {
    WorkFolder work(cleanup);
    int exitCode = run_sign_script(script, {unsignedFile, signedFile}, fileSettings, work.path);
    if (exitCode != 0) {
        // A negative code: a signal ended it (run_inheriting), before it could say why.
        std::string ended = exitCode < 0 ? " was ended by a signal"
                                         : " exited with " + std::to_string(exitCode) + " (its messages are above)";
        throw ToolError(signedFile, "signing failed: " + sign_script_program(script) + ended + "; nothing was released",
                        {{Remedy::WriteUnsigned}});
    }
}

namespace {

namespace fs = std::filesystem;

const char* const kSystemRoots = "/etc/ssl/certs/ca-certificates.crt";  // as sign.sh's default

// The chain's own root, written to roots: the self-signed certificates the signatures carry,
// as the tool reads them (inspect/authenticode.h); "" when signedFile has no signature (the
// inspection then says what is missing).
std::string chain_root(const std::string& signedFile, const std::string& roots, ReleaseCleanup* cleanup) {
    PeImage image = parse_pe(read_file_or_refuse(signedFile, kMaxPackBytes));
    if (certificate_table(image).size == 0) return "";
    SignatureReport report = read_signatures(image, {});
    if (!report.checked) return "";
    std::string pem;
    for (const std::string& root : report.selfSignedPem) pem += root;
    if (pem.empty())
        throw ToolError(signedFile,
                        "its signature carries no self-signed root to check the chain against: set "
                        "SIGN_CA_FILE to the trusted roots (docs/signing.md)");
    auto write = [&] { write_file_or_refuse(roots, std::vector<uint8_t>(pem.begin(), pem.end())); };
    if (cleanup)
        cleanup->uninterrupted(write);
    else
        write();
    return roots;
}

}  // namespace

std::string test_root_output(const std::string& signedFile, const std::vector<std::string>& settings) {
    if (sign_setting("SIGN_TEST_PKI", settings) != "1") return "";
    return sign_setting("SIGN_TEST_CA_OUT", settings).value_or(signedFile + ".test-ca.pem");
}

std::string chain_root_output(const std::string& signedFile, const std::vector<std::string>& settings) {
    if (!test_root_output(signedFile, settings).empty() || sign_setting("SIGN_CA_FILE", settings)) return "";
    return signedFile + ".chain-root.pem";
}

SignatureRoots named_signature_roots(const std::string& signedFile, const std::vector<std::string>& settings) {
    std::string testRoot = test_root_output(signedFile, settings);
    if (!testRoot.empty()) return {testRoot, testRoot};
    std::string tsa = sign_setting("SIGN_TSA_CA_FILE", settings).value_or(kSystemRoots);
    return {sign_setting("SIGN_CA_FILE", settings).value_or(""), tsa};
}

SignatureRoots signature_roots(const std::string& signedFile, const std::vector<std::string>& settings,
                               ReleaseCleanup* cleanup) {
    SignatureRoots roots = named_signature_roots(signedFile, settings);
    if (roots.ca.empty()) roots.ca = chain_root(signedFile, chain_root_output(signedFile, settings), cleanup);
    return roots;
}
