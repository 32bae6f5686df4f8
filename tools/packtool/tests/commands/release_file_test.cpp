// The release file of 'release --config': each key reaching its option or signing setting, the
// command line and the environment over it, its refusals, and whole releases made from one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "commands/release_request.h"
#include "commands/release_file.h"
#include "embed/embed_packs.h"
#include "pe/ico_file.h"
#include "pe/res_file.h"
#include "release/release_settings.h"
#include "ship/ship_release.h"
#include "tests/support/test_files.h"
#include "tests/support/tool_runs.h"

namespace {

using nlohmann::json;

// A release file with what release requires, in a folder of its own; extra replaces keys.
struct ReleaseFileFixture {
    ScratchFolder folder;
    std::string path = folder.file("release.json");

    std::string write(const json& extra) const {
        json file = {{"main", "Base.exe"}, {"x64", {"a64"}}, {"x86", {"a86"}}, {"output", "out.exe"}};
        for (auto item = extra.begin(); item != extra.end(); ++item) file[item.key()] = item.value();
        write_bytes(path, text_bytes(file.dump()));
        return path;
    }
    std::string in_folder(const std::string& name) const { return folder.path() + "/" + name; }
};

ReleaseRequest request_from(const std::string& file, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--config", file});
    return release_request(args);
}

std::optional<std::string> sign_setting(const ReleaseRequest& request, const std::string& name) {
    for (const std::string& setting : request.signSettings)
        if (setting.rfind(name + "=", 0) == 0) return setting.substr(name.size() + 1);
    return std::nullopt;
}

// Sets (or with nullptr removes) one environment setting for a test's time.
class ScopedSetting {
  public:
    ScopedSetting(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        if (old != nullptr) old_ = old;
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedSetting() { old_ ? setenv(name_.c_str(), old_->c_str(), 1) : unsetenv(name_.c_str()); }

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// The machine's own signing settings must not decide what the file's do.
std::vector<std::unique_ptr<ScopedSetting>> without_sign_settings() {
    std::vector<std::unique_ptr<ScopedSetting>> cleared;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        std::string name = std::string(*variable).substr(0, std::string(*variable).find('='));
        if (name.rfind("SIGN_", 0) == 0) cleared.push_back(std::make_unique<ScopedSetting>(name.c_str(), nullptr));
    }
    return cleared;
}

struct KeyCase {
    const char* key;  // dotted, as release_file_keys() names it
    json value;
    std::function<bool(const ReleaseRequest&, const ReleaseFileFixture&)> reached;
};

TEST(ReleaseFile, EachKeyReachesItsOptionOrSigningSetting) {
    auto cleared = without_sign_settings();
    auto setting_is = [](const char* name, std::function<std::string(const ReleaseFileFixture&)> value) {
        return [=](const ReleaseRequest& r, const ReleaseFileFixture& f) { return sign_setting(r, name) == value(f); };
    };
    auto text = [](std::string value) { return [=](const ReleaseFileFixture&) { return value; }; };
    auto version_is = [](const char* key, std::string text) {
        return [=](const ReleaseRequest& r, const ReleaseFileFixture&) {
            return r.versionTexts == std::map<std::string, std::string>{{key, text}};
        };
    };
    auto in_folder = [](std::string name) { return [=](const ReleaseFileFixture& f) { return f.in_folder(name); }; };
    const std::vector<KeyCase> cases = {
        {"main", "Tool.exe", [](auto& r, auto&) { return r.mainName == "Tool.exe"; }},
        {"x64",
         {"bin64", "/abs/lib64"},
         [](auto& r, auto& f) {
             return r.x64 == std::vector<std::string>{f.in_folder("bin64"), "/abs/lib64"};
         }},
        {"x86",
         {"../bin32"},
         [](auto& r, auto& f) {
             return r.x86 ==
                    std::vector<std::string>{std::filesystem::path(f.folder.path()).parent_path().string() + "/bin32"};
         }},
        {"output", "out/Tool.exe", [](auto& r, auto& f) { return r.output == f.in_folder("out/Tool.exe"); }},
        {"unsigned", true, [](auto& r, auto&) { return r.unsignedOnly; }},
        {"image", "launcher.exe", [](auto& r, auto& f) { return r.image == f.in_folder("launcher.exe"); }},
        {"sign-script", "/opt/sign.sh", [](auto& r, auto&) { return r.signScript == "/opt/sign.sh"; }},
        {"jobs", 3, [](auto& r, auto&) { return r.jobs == 3; }},
        {"progress", true, [](auto& r, auto&) { return r.progress; }},
        {"keep-unsigned", true, [](auto& r, auto&) { return r.keepUnsigned; }},
        {"follow-links", true, [](auto& r, auto&) { return r.followLinks; }},
        {"allow-test-signature", true, [](auto& r, auto&) { return r.allowTestSignature; }},
        {"demo", true, [](auto& r, auto&) { return r.allowDemoBranding; }},
        {"x86-only", true, [](auto& r, auto&) { return r.x86Only; }},
        {"icon", "res/tool.ico", [](auto& r, auto& f) { return r.icon == f.in_folder("res/tool.ico"); }},
        {"version.product-name", "Vendor Tool", version_is("product_name", "Vendor Tool")},
        {"version.product-version", "2.1", version_is("product_version", "2.1")},
        {"version.file-version", "2.1.0.7", version_is("file_version", "2.1.0.7")},
        {"version.company", "Vendor Ltd", version_is("company", "Vendor Ltd")},
        {"version.description", "Vendor Tool setup", version_is("file_description", "Vendor Tool setup")},
        {"version.copyright", "\u00A9 2027 Vendor Ltd", version_is("copyright", "\u00A9 2027 Vendor Ltd")},
        {"version.original-file-name", "Tool-setup.exe", version_is("original_file_name", "Tool-setup.exe")},
        {"version.internal-name", "tool-setup", version_is("internal_name", "tool-setup")},
        {"allow-missing",
         {"vendor.dll", "d3dx9_43.dll"},
         [](auto& r, auto&) {
             return r.allowMissing == std::vector<std::string>{"vendor.dll", "d3dx9_43.dll"};
         }},
        {"sign.cert", "keys/cert.pem", setting_is("SIGN_CERT", in_folder("keys/cert.pem"))},
        {"sign.key", "pkcs11:token=release;object=signing;type=private",
         setting_is("SIGN_KEY", text("pkcs11:token=release;object=signing;type=private"))},
        {"sign.pkcs12", "vendor.p12", setting_is("SIGN_PKCS12", in_folder("vendor.p12"))},
        {"sign.password-file", "/run/secrets/p12", setting_is("SIGN_PASSWORD_FILE", text("/run/secrets/p12"))},
        {"sign.pkcs11-module", "/usr/lib/softhsm/libsofthsm2.so",
         setting_is("SIGN_PKCS11_MODULE", text("/usr/lib/softhsm/libsofthsm2.so"))},
        {"sign.pkcs11-engine", "engines/pkcs11.so", setting_is("SIGN_PKCS11_ENGINE", in_folder("engines/pkcs11.so"))},
        {"sign.pin-file", "pin", setting_is("SIGN_PIN_FILE", in_folder("pin"))},
        {"sign.chain", "chain.pem", setting_is("SIGN_CHAIN", in_folder("chain.pem"))},
        {"sign.ca-file", "roots.pem", setting_is("SIGN_CA_FILE", in_folder("roots.pem"))},
        {"sign.tsa-ca-file", "tsa-roots.pem", setting_is("SIGN_TSA_CA_FILE", in_folder("tsa-roots.pem"))},
        {"sign.tsa-urls",
         {"http://tsa.one.example", "http://tsa.two.example/ts"},
         setting_is("SIGN_TSA_URLS", text("http://tsa.one.example http://tsa.two.example/ts"))},
        {"sign.tsa-mode", "rfc3161", setting_is("SIGN_TSA_MODE", text("rfc3161"))},
        {"sign.tsa-timeout", 12, setting_is("SIGN_TSA_TIMEOUT", text("12"))},
        {"sign.tsa-retries", 0, setting_is("SIGN_TSA_RETRIES", text("0"))},
        {"sign.description", "Vendor Scanner", setting_is("SIGN_DESCRIPTION", text("Vendor Scanner"))},
        {"sign.url", "https://vendor.example/", setting_is("SIGN_URL", text("https://vendor.example/"))},
        {"sign.test-pki", true, setting_is("SIGN_TEST_PKI", text("1"))},
        {"sign.test-ca-out", "ca.pem", setting_is("SIGN_TEST_CA_OUT", in_folder("ca.pem"))},
    };
    std::set<std::string> covered;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        covered.insert(c.key);
        ReleaseFileFixture fixture;
        std::string key = c.key;
        json extra = key.rfind("sign.", 0) == 0      ? json{{"sign", {{key.substr(5), c.value}}}}
                     : key.rfind("version.", 0) == 0 ? json{{"version", {{key.substr(8), c.value}}}}
                                                     : json{{key, c.value}};
        ReleaseRequest request = request_from(fixture.write(extra));
        EXPECT_TRUE(c.reached(request, fixture)) << extra.dump();
        if (key.rfind("sign.", 0) == 0) {
            EXPECT_EQ(request.signSettings.size(), 1u);
        }
    }
    std::vector<std::string> keys = release_file_keys();
    EXPECT_EQ(covered, std::set<std::string>(keys.begin(), keys.end())) << "every key has its case here";
}

TEST(ReleaseFile, FalseLeavesAFlagOff) {
    auto cleared = without_sign_settings();
    ReleaseFileFixture fixture;
    ReleaseRequest request =
        request_from(fixture.write({{"unsigned", false}, {"progress", false}, {"sign", {{"test-pki", false}}}}));
    EXPECT_FALSE(request.unsignedOnly);
    EXPECT_FALSE(request.progress);
    EXPECT_EQ(sign_setting(request, "SIGN_TEST_PKI"), "0");
}

struct OverrideCase {
    const char* name;
    std::vector<std::string> args;
    std::function<bool(const ReleaseRequest&, const ReleaseFileFixture&)> holds;
};

TEST(ReleaseFile, TheCommandLineReplacesTheFilesValuesOptionByOption) {
    const std::vector<OverrideCase> cases = {
        {"a list is replaced whole, its path taken as given",
         {"--x64", "mine/x64"},
         [](auto& r, auto& f) {
             return r.x64 == std::vector<std::string>{"mine/x64"} &&
                    r.x86 == std::vector<std::string>{f.in_folder("a86"), f.in_folder("b86")};
         }},
        {"a repeated option replaces it with all of its values",
         {"--x86", "p", "--x86", "q"},
         [](auto& r, auto&) {
             return r.x86 == std::vector<std::string>{"p", "q"};
         }},
        {"a single value",
         {"--main", "Other.exe", "-o", "other.exe", "--jobs", "2"},
         [](auto& r, auto&) { return r.mainName == "Other.exe" && r.output == "other.exe" && r.jobs == 2; }},
        {"a flag the file leaves off", {"--unsigned"}, [](auto& r, auto&) { return r.unsignedOnly && r.progress; }},
        {"nothing given: the file's",
         {},
         [](auto& r, auto& f) {
             return r.mainName == "Base.exe" && r.jobs == 5 && r.x64 == std::vector<std::string>{f.in_folder("a64")};
         }},
    };
    for (const OverrideCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseFileFixture fixture;
        std::string file = fixture.write({{"x86", {"a86", "b86"}}, {"jobs", 5}, {"progress", true}});
        EXPECT_TRUE(c.holds(request_from(file, c.args), fixture));
    }
}

// inspect and verify with --config read the file by the same rule, naming the options their
// command line gives: the file's values for those are left out, all others kept.
TEST(ReleaseFile, TheOptionsAnotherCommandGivesReplaceTheFilesAsForRelease) {
    ReleaseFileFixture fixture;
    std::string file = fixture.write({{"allow-missing", {"A.DLL", "B.DLL"}}, {"jobs", 5}, {"unsigned", true}});
    ReleaseRequest replaced = release_file_request(file, {"--allow-missing", "--x64", "--unsigned", "--json"});
    EXPECT_TRUE(replaced.allowMissing.empty());
    EXPECT_TRUE(replaced.x64.empty());
    EXPECT_FALSE(replaced.unsignedOnly);
    EXPECT_EQ(replaced.x86, std::vector<std::string>{fixture.in_folder("a86")});
    EXPECT_EQ(replaced.jobs, 5u);
    ReleaseRequest whole = release_file_request(file);
    EXPECT_EQ(whole.allowMissing, (std::vector<std::string>{"A.DLL", "B.DLL"}));
    EXPECT_TRUE(whole.unsignedOnly);
}

// Each option the release file gives binds the member it fills: what its key holds, a flag, one
// value or a list, is what the command line takes for it.
TEST(ReleaseFile, EachKeyHoldsWhatItsOptionTakes) {
    for (const Option<ReleaseRequest>& option : release_line().options) {
        if (option.fileKey == nullptr) continue;
        SCOPED_TRACE(option.text.name);
        EXPECT_TRUE(option.fills.bindsMember);
        FileValue kind = option.fills.value;
        EXPECT_EQ(kind == FileValue::Flag, option.text.valueName == nullptr);
        bool list = kind == FileValue::Texts || kind == FileValue::Paths;
        EXPECT_EQ(list, option.text.given == Given::Repeated || option.text.given == Given::OptionalRepeated);
    }
}

// The release file's signing keys are the signing script's own settings: every setting that
// 'sign.sh --help' lists is a key of "sign" named for it (SIGN_TSA_CA_FILE: sign.tsa-ca-file), a
// secret the file refuses or one the environment alone gives; and the file has no other.
TEST(ReleaseFile, TheSigningKeysAreTheSigningScriptsSettings) {
    ProgramResult help = run_program(LAUNCHER_SIGN_SCRIPT, {"--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    std::set<std::string> listed;  // the help's table: "  SIGN_CERT           certificate file..."
    std::regex row("^  (SIGN_[A-Z0-9_]+) ");
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, row)) listed.insert(match[1]);
    }
    std::map<std::string, std::string> known = release_file_sign_settings();
    std::set<std::string> covered;
    for (const auto& [setting, use] : known) {
        covered.insert(setting);
        if (use == "secret" || use == "environment") continue;
        std::string key = setting.substr(5);
        for (char& c : key) c = c == '_' ? '-' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(use, "sign." + key) << setting;
    }
    EXPECT_EQ(covered, listed);
}

struct EnvironmentCase {
    const char* setting;  // set in the environment
    const char* value;
    json sign;                // the file's "sign"
    const char* fileSetting;  // what the file would give
    bool fileWins;
};

TEST(ReleaseFile, TheEnvironmentsSigningSettingsWinOverTheFiles) {
    const std::vector<EnvironmentCase> cases = {
        {"SIGN_DESCRIPTION", "CI build", {{"description", "Vendor"}}, "SIGN_DESCRIPTION", false},
        {"SIGN_TSA_URLS", "http://ci.example", {{"tsa-urls", {"http://a.example"}}}, "SIGN_TSA_URLS", false},
        {"SIGN_TSA_URL", "http://ci.example", {{"tsa-urls", {"http://a.example"}}}, "SIGN_TSA_URLS", false},
        {"SIGN_PIN", "1234", {{"pin-file", "pin"}}, "SIGN_PIN_FILE", false},
        {"SIGN_PASSWORD", "secret", {{"password-file", "pw"}}, "SIGN_PASSWORD_FILE", false},
        {"SIGN_PKCS12", "/ci/vendor.p12", {{"cert", "c.pem"}, {"key", "k.pem"}}, "SIGN_CERT", false},
        {"SIGN_CERT", "/ci/c.pem", {{"pkcs12", "v.p12"}}, "SIGN_PKCS12", false},
        {"SIGN_TSA_URLS", "", {{"tsa-urls", {"http://a.example"}}}, "SIGN_TSA_URLS", true},  // empty: not set
        {"SIGN_URL", "https://ci.example/", {{"description", "Vendor"}}, "SIGN_DESCRIPTION", true},
    };
    for (const EnvironmentCase& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + "=" + c.value + " with " + c.sign.dump());
        auto cleared = without_sign_settings();
        ScopedSetting setting(c.setting, c.value);
        ReleaseFileFixture fixture;
        ReleaseRequest request = request_from(fixture.write({{"sign", c.sign}}));
        EXPECT_EQ(sign_setting(request, c.fileSetting).has_value(), c.fileWins);
    }
}

struct RefusalCase {
    const char* name;
    std::string contents;  // the whole file
    std::vector<std::string> message;
};

TEST(ReleaseFile, RefusesUnknownKeysSecretsAndWrongTypesByTheKeysPath) {
    auto cleared = without_sign_settings();
    const std::string base = R"("main": "T.exe", "x64": ["a"], "x86": ["b"], "output": "o.exe")";
    auto file = [&](const std::string& more) { return "{" + base + ", " + more + "}"; };
    const std::vector<RefusalCase> cases = {
        {"misspelt option key",
         file(R"("ouput": "x")"),
         {"unknown key 'ouput' (did you mean 'output'?); known keys: main, x64, x86, output, ", ", sign.cert, ",
          ", sign.test-ca-out"}},
        {"misspelt signing key",
         file(R"("sign": {"pasword": "x"})"),
         {"unknown key 'sign.pasword'; known keys: ", "sign.password-file"}},
        {"a password itself",
         file(R"("sign": {"password": "hunter2"})"),
         {"key 'sign.password' would hold the password itself", "'sign.password-file'", "SIGN_PASSWORD"}},
        {"a PIN itself",
         file(R"("sign": {"pin": "1234"})"),
         {"key 'sign.pin' would hold the PIN itself", "'sign.pin-file'", "SIGN_PIN in the environment"}},
        {"a path for a list",
         R"({"main": "T.exe", "x64": "dist"})",
         {"key 'x64' must be a list of strings (paths), not a string"}},
        {"a list element",
         R"({"main": "T.exe", "x64": ["a", 3]})",
         {"key 'x64[1]' must be a string (a path), not a number"}},
        {"a number as text", file(R"("jobs": "4")"), {"key 'jobs' must be a whole number, not a string"}},
        {"a number out of range", file(R"("jobs": 0)"), {"key 'jobs': --jobs 0 is out of range"}},
        {"a fraction",
         file(R"("sign": {"tsa-timeout": 1.5})"),
         {"key 'sign.tsa-timeout' must be a whole number, not a number"}},
        {"a flag as text", file(R"("unsigned": "yes")"), {"key 'unsigned' must be true or false, not a string"}},
        {"servers in one string",
         file(R"("sign": {"tsa-urls": ["http://a http://b"]})"),
         {"key 'sign.tsa-urls[0]' holds a space"}},
        {"sign not an object",
         file(R"("sign": ["x"])"),
         {"key 'sign' must be an object of signing settings, not a list"}},
        {"not JSON", "{\"main\": ", {"not a JSON release file: it ends early, at line 1, column 10"}},
        {"a fault on a later line, its text not shown",
         "{\"main\": \"T.exe\",\n  \"sign\": {\"pin-file\": 1234 secret-pin}}",
         {"not a JSON release file: a fault at line 2, column 29 (the text is not shown: it may hold a secret)"}},
        {"a number too large", file(R"("jobs": 1e999)"), {"not a JSON release file: it holds a number too large"}},
        {"an output given twice", file(R"("output": "unreviewed.exe")"), {"key 'output' is given twice"}},
        {"a second sign object",
         file(R"("sign": {"pin-file": "pin"}, "sign": {"description": "D"})"),
         {"key 'sign' is given twice"}},
        {"a signing key given twice",
         file(R"("sign": {"pin": "1234", "pin": "5678"})"),
         {"key 'sign.pin' is given twice: give each key once"}},
        {"not an object", "[1, 2]", {"a release file holds one JSON object, not a list"}},
        {"a version Windows can't read",
         file(R"("version": {"product-version": "2.1.x"})"),
         {"key 'version.product-version' is not a version Windows can read: give 1 to 4 numbers of 0 to 65535 "
          "with dots between them, e.g. 2.1 or 2.1.0.7"}},
        {"a version past 16 bits",
         file(R"("version": {"file-version": "1.65536"})"),
         {"key 'version.file-version' is not a version Windows can read"}},
        {"five numbers", file(R"("version": {"file-version": "1.2.3.4.5"})"), {"is not a version Windows can read"}},
        {"a misspelt version key",
         file(R"("version": {"compnay": "V"})"),
         {"unknown key 'version.compnay' (did you mean 'version.company'?)"}},
        {"an empty text", file(R"("version": {"company": ""})"), {"key 'version.company' is empty"}},
        {"version not an object",
         file(R"("version": "2.1")"),
         {"key 'version' must be an object of version texts, not a string"}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseFileFixture fixture;
        write_bytes(fixture.path, text_bytes(c.contents));
        try {
            request_from(fixture.path);
            ADD_FAILURE() << "not refused";
        } catch (const ToolError& e) {
            EXPECT_EQ(e.file(), fixture.path);
            for (const std::string& part : c.message)
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
            for (const char* secret : {"hunter2", "1234", "5678", "secret-pin", "unreviewed"})
                EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << "echoed: " << e.what();
        }
    }
}

TEST(ReleaseFile, RequiredOptionsMayComeFromEitherAndTheFileOnce) {
    ReleaseFileFixture fixture;
    write_bytes(fixture.path, text_bytes(R"({"x64": ["a"], "x86": ["b"]})"));
    try {
        request_from(fixture.path, {"--main", "T.exe"});
        ADD_FAILURE() << "not refused";
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find("missing -o FILE (on the command line or in " + fixture.path + ")"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(request_from(fixture.path, {"--main", "T.exe", "-o", "t.exe"}).output, "t.exe");
    EXPECT_THROW(request_from(fixture.path, {"--config", fixture.path}), UsageError);
    EXPECT_THROW(request_from(fixture.folder.file("missing.json")), ToolError);
}

// The expectations a release file makes, for release's own inspection and for inspect --config.
TEST(ReleaseFile, GivesTheExpectationsItsReleaseIsCheckedFor) {
    auto cleared = without_sign_settings();
    ReleaseFileFixture fixture;
    InspectOptions signedTest = release_expectations(release_file_request(fixture.write(
        {{"allow-missing", {"vendor.dll"}},
         {"allow-test-signature", true},
         {"sign", {{"test-pki", true}, {"description", "Vendor Tool"}, {"url", "https://vendor.example/"}}}})));
    EXPECT_TRUE(signedTest.expectSigned);
    EXPECT_EQ(signedTest.allowMissing, std::vector<std::string>{"vendor.dll"});
    EXPECT_TRUE(signedTest.allowTestSignature);
    EXPECT_EQ(signedTest.caFile, fixture.in_folder("out.exe.test-ca.pem")) << "the root the test PKI left";
    EXPECT_EQ(signedTest.tsaCaFile, signedTest.caFile);
    EXPECT_EQ(signedTest.signDescription, "Vendor Tool");
    EXPECT_EQ(signedTest.signUrl, "https://vendor.example/");

    InspectOptions rooted =
        release_expectations(release_file_request(fixture.write({{"sign", {{"ca-file", "roots.pem"}}}})));
    EXPECT_EQ(rooted.caFile, fixture.in_folder("roots.pem"));
    EXPECT_FALSE(rooted.signDescription) << "unset: the build's";

    InspectOptions unsignedRelease = release_expectations(release_file_request(fixture.write({{"unsigned", true}})));
    EXPECT_FALSE(unsignedRelease.expectSigned);
    EXPECT_EQ(unsignedRelease.caFile, "");
}

// scripts/release.sh ships the demo from its file: it must read, and ask for the test PKI.
TEST(ReleaseFile, TheDemosFileNamesTheDemoAndAsksForTheTestPki) {
    auto cleared = without_sign_settings();
    ReleaseFile demo = read_release_file(LAUNCHER_DEMO_RELEASE_FILE, release_option_keys());
    bool namesMain = std::any_of(demo.options.begin(), demo.options.end(), [](const FileOption& o) {
        return o.option == "--main" && o.value == "QuorvelDecryptor.exe";
    });
    EXPECT_TRUE(namesMain);
    EXPECT_NE(std::find(demo.signSettings.begin(), demo.signSettings.end(), "SIGN_TEST_PKI=1"),
              demo.signSettings.end());
}

// Whole releases from a release file, run from another folder: its relative paths are its own.
class ReleaseFromFile : public ::testing::Test {
  protected:
    void SetUp() override {
        if (release_settings().launcherImage.empty()) GTEST_SKIP() << "this build links no launcher";
        for (const char* side : {"dist/x64", "dist/x86", "out"})
            std::filesystem::create_directories(fixture.in_folder(side));
        fixture.folder.write("dist/x64/Tool.exe", x64_program());
        fixture.folder.write("dist/x64/helper.dll", x64_library());
        fixture.folder.write("dist/x86/Tool.exe", x86_program());
    }

    ProgramResult release(const json& extra) {
        json file = {{"main", "Tool.exe"}, {"x64", {"dist/x64"}}, {"x86", {"dist/x86"}}, {"output", "out/Tool.exe"},
                     {"demo", true}};
        for (auto item = extra.begin(); item != extra.end(); ++item) file[item.key()] = item.value();
        write_bytes(fixture.path, text_bytes(file.dump(2)));
        return run_launcher_pack({"release", "--config", fixture.path});
    }

    ReleaseFileFixture fixture;
    std::vector<std::unique_ptr<ScopedSetting>> cleared = without_sign_settings();
};

TEST_F(ReleaseFromFile, Unsigned) {
    ProgramResult run = release({{"unsigned", true}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("released " + fixture.in_folder("out/Tool.exe") + ": passed inspection (unsigned)"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(file_exists(fixture.in_folder("out/Tool.exe.inspect.txt")));
    // CI's inspect checks what the release promised: an unsigned file, not the build's signed one.
    EXPECT_EQ(run_launcher_pack({"inspect", fixture.in_folder("out/Tool.exe")}).exitCode, 1);
    ProgramResult inspected = run_launcher_pack({"inspect", "--config", fixture.path});
    EXPECT_EQ(inspected.exitCode, 0) << inspected.err;
}

TEST_F(ReleaseFromFile, SignedWithTheTestPkiItAsksFor) {
    // The release's own inspection expects the description the file asked for, not the build's.
    ProgramResult run = release(
        {{"allow-test-signature", true},
         {"sign", {{"test-pki", true}, {"test-ca-out", "out/test-ca.pem"}, {"description", "Tool from its file"}}}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("released " + fixture.in_folder("out/Tool.exe") + ": passed inspection;"), std::string::npos)
        << run.out;
    ASSERT_TRUE(file_exists(fixture.in_folder("out/test-ca.pem"))) << "the file's test-ca-out, from its folder";
    ProgramResult verify = run_program("osslsigncode", {"verify", "-in", fixture.in_folder("out/Tool.exe"), "-CAfile",
                                                        fixture.in_folder("out/test-ca.pem")});
    EXPECT_NE(verify.out.find("Text description: Tool from its file"), std::string::npos) << verify.out;

    // A later inspect expects the build's description unless it is given the same release file.
    std::string released = fixture.in_folder("out/Tool.exe");
    ProgramResult plain = run_launcher_pack(
        {"inspect", "--allow-test-signature", "--ca", fixture.in_folder("out/test-ca.pem"), released});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_NE(plain.err.find("description: expected \"" + release_settings().signDescription + "\""), std::string::npos)
        << plain.err;
    ProgramResult promised = run_launcher_pack({"inspect", "--json", "--config", fixture.path});
    EXPECT_EQ(promised.exitCode, 0) << promised.err;
    EXPECT_EQ(json::parse(promised.out)["file"], released);
    // The command line's options replace the file's: here its allowance of the test PKI is kept,
    // and another root refuses the chain.
    ScratchFolder other;
    std::string otherRoot = other.write("root.pem", read_bytes(LAUNCHER_DEMO_RELEASE_FILE));
    EXPECT_EQ(run_launcher_pack({"inspect", "--config", fixture.path, "--ca", otherRoot}).exitCode, 1);
}

// A build that keeps every branding default makes the demo's releases: refused unless the release
// says it is the demo, by its file's "demo" or by --allow-demo-branding, whatever else the
// release file sets (its folder name and support address are the build's).
TEST_F(ReleaseFromFile, TheDemosBrandingIsRefusedUnlessTheReleaseIsTheDemo) {
    for (const BrandingSetting& s : release_settings().branding)
        if (!s.kept) GTEST_SKIP() << "this build sets " << s.setting;
    ProgramResult refused = release({{"demo", false}, {"unsigned", true}});
    EXPECT_EQ(refused.exitCode, 1);
    for (const BrandingSetting& s : release_settings().branding)
        EXPECT_NE(refused.err.find(s.setting + " ("), std::string::npos) << s.setting << "\n" << refused.err;
    for (const char* fix : {"cmake -DLAUNCHER_STAGING_FOLDER_NAME=", "--allow-demo-branding", "\"demo\": true"})
        EXPECT_NE(refused.err.find(fix), std::string::npos) << fix << "\n" << refused.err;
    EXPECT_FALSE(file_exists(fixture.in_folder("out/Tool.exe")));

    ProgramResult allowed = run_launcher_pack({"release", "--config", fixture.path, "--allow-demo-branding"});
    EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
    ProgramResult described =
        release({{"demo", false}, {"unsigned", true}, {"sign", {{"description", "Vendor Tool"}}},
                 {"version", {{"product-name", "Vendor Tool"}}}});
    EXPECT_EQ(described.exitCode, 1) << "a release file's branding leaves the demo's folder";
}

// Windows runs and elevates a file by double-click only by its .exe name, in any case.
TEST_F(ReleaseFromFile, TheReleasedFileIsNamedExe) {
    ProgramResult refused = release({{"unsigned", true}, {"output", "out/Tool"}});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("does not end in .exe"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("give another -o ending in .exe (" + fixture.in_folder("out/Tool") + ".exe)"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(file_exists(fixture.in_folder("out/Tool")));
    ProgramResult upper = release({{"unsigned", true}, {"output", "out/Tool.EXE"}});
    EXPECT_EQ(upper.exitCode, 0) << upper.err;
}

// A tool with no 64-bit build ships its x86 files in both packs, each checked as x86, and the
// inspection says so; given with x64 files, or a release file's promise unkept, it is refused.
TEST_F(ReleaseFromFile, AnX86OnlyToolShipsItsX86FilesInBothPacks) {
    json file = {{"main", "Tool.exe"}, {"x86", {"dist/x86"}}, {"output", "out/Tool.exe"},
                 {"x86-only", true},   {"unsigned", true},      {"demo", true}};
    write_bytes(fixture.path, text_bytes(file.dump(2)));
    ProgramResult run = run_launcher_pack({"release", "--config", fixture.path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string released = fixture.in_folder("out/Tool.exe");
    ProgramResult inspected = run_launcher_pack({"inspect", "--unsigned", "--json", released});
    EXPECT_EQ(inspected.exitCode, 0) << inspected.err;
    json report = json::parse(inspected.out);
    EXPECT_EQ(report["x86_only"], true);
    ASSERT_EQ(report["packs"].size(), 2u);
    for (const json& pack : report["packs"]) EXPECT_EQ(pack["arch"], "x86") << pack["resource"];
    ProgramResult listing = run_launcher_pack({"inspect", "--unsigned", released});
    EXPECT_NE(listing.out.find("x86-only: both packs are the x86 pack"), std::string::npos) << listing.out;
    EXPECT_EQ(run_launcher_pack({"inspect", "--config", fixture.path}).exitCode, 0);

    // The release file's promise, held against a release with two packs.
    std::string twoPacks = fixture.in_folder("out/Two.exe");
    ASSERT_EQ(run_launcher_pack({"release", "--allow-demo-branding", "--unsigned", "--main", "Tool.exe", "--x64",
                                 fixture.in_folder("dist/x64"), "--x86", fixture.in_folder("dist/x86"), "-o", twoPacks})
                  .exitCode,
              0);
    ProgramResult unkept = run_launcher_pack({"inspect", "--config", fixture.path, twoPacks});
    EXPECT_EQ(unkept.exitCode, 1);
    EXPECT_NE(unkept.err.find("its x64 pack is not its x86 pack"), std::string::npos) << unkept.err;

    ProgramResult both = run_launcher_pack({"release", "--config", fixture.path, "--x64", fixture.in_folder("dist/x64")});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.err.find("--x86-only puts the x86 files in both packs: give no --x64"), std::string::npos) << both.err;
    ProgramResult neither = run_launcher_pack({"release", "--allow-demo-branding", "--unsigned", "--main", "Tool.exe",
                                               "--x86", fixture.in_folder("dist/x86"), "-o", released});
    EXPECT_EQ(neither.exitCode, 2);
    EXPECT_NE(neither.err.find("missing --x64 PATH (or --x86-only)"), std::string::npos) << neither.err;
}

// The build's icon with one pixel changed, as an .ico file: the vendor's own.
Bytes vendor_icon_file() {
    std::vector<IconFileImage> images = *read_icon_group(read_res_file(read_bytes(release_settings().launcherResources)));
    images[0].data[40] ^= 0xFF;  // the first pixel, after the bitmap's header
    Bytes ico = {0, 0, 1, 0, uint8_t(images.size()), 0};
    uint32_t offset = uint32_t(6 + 16 * images.size());
    auto le = [&](uint32_t v, int bytes) {
        for (int b = 0; b < bytes; ++b) ico.push_back(uint8_t(v >> (8 * b)));
    };
    for (const IconFileImage& i : images) {
        ico.insert(ico.end(), {i.width, i.height, i.colourCount, 0});
        le(i.planes, 2);
        le(i.bitCount, 2);
        le(uint32_t(i.data.size()), 4);
        le(offset, 4);
        offset += uint32_t(i.data.size());
    }
    for (const IconFileImage& i : images) ico.insert(ico.end(), i.data.begin(), i.data.end());
    return ico;
}

// A release file's version block and icon go into the released file's resources over the
// build's: Windows' own reading of the icon (wrestool's) gives the vendor's .ico back, the
// inspection of that release file expects them and the build's plain one doesn't, and embedding
// again with what the released file carries gives the same file.
TEST_F(ReleaseFromFile, SetsItsOwnVersionResourceAndIcon) {
    if (release_settings().launcherResources.empty()) GTEST_SKIP() << "this build knows no launcher resources";
    std::filesystem::create_directories(fixture.in_folder("res"));
    std::string icon = fixture.folder.write("res/Tool.ico", vendor_icon_file());
    json version = {{"product-name", "Vendor Tool"},        {"product-version", "3.2"},
                    {"file-version", "3.2.0.11"},           {"company", "Vendor Ltd"},
                    {"description", "Vendor Tool setup"},   {"copyright", "\u00A9 2027 Vendor Ltd"},
                    {"original-file-name", "Tool.exe"},     {"internal-name", "tool-setup"}};
    ProgramResult run = release({{"unsigned", true}, {"icon", "res/Tool.ico"}, {"version", version}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string released = fixture.in_folder("out/Tool.exe");

    ScratchFolder extracted;
    ProgramResult wrestool = run_program("wrestool", {"-x", "-t14", "-o", extracted.path(), released});
    ASSERT_EQ(wrestool.exitCode, 0) << wrestool.err;
    std::vector<std::string> icons;
    for (const auto& entry : std::filesystem::directory_iterator(extracted.path())) icons.push_back(entry.path());
    ASSERT_EQ(icons.size(), 1u);
    Bytes vendorIcon = read_bytes(icon), shownIcon = read_bytes(icons[0]);
    // (wrestool writes 20 bytes past the image's end, as it does for the build's linked icon.)
    ASSERT_GE(shownIcon.size(), vendorIcon.size());
    EXPECT_TRUE(Bytes(shownIcon.begin(), shownIcon.begin() + long(vendorIcon.size())) == vendorIcon)
        << "the released icon is the vendor's .ico";

    ProgramResult promised = run_launcher_pack({"inspect", "--json", "--config", fixture.path});
    EXPECT_EQ(promised.exitCode, 0) << promised.err;
    json shown = json::parse(promised.out)["branding"]["version"];
    EXPECT_EQ(shown["product_version"], "3.2");
    EXPECT_EQ(shown["product_version_number"], "3.2.0.0");
    EXPECT_EQ(shown["file_version_number"], "3.2.0.11");
    EXPECT_EQ(shown["original_file_name"], "Tool.exe");
    EXPECT_EQ(shown["internal_name"], "tool-setup");
    ProgramResult plain = run_launcher_pack({"inspect", "--unsigned", released});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_NE(plain.err.find("version resource: expected none, found present"), std::string::npos) << plain.err;

    // The released file's own version resource and icon, embedded again into the build's launcher.
    Bytes bytes = read_bytes(released);
    PeImage image = parse_pe(bytes);
    std::vector<Resource> resources = read_resources(image);
    EmbedRequest again;
    again.image = release_settings().launcherImage;
    for (const Resource& r : resources) {
        if (r.type.named || r.type.id != kRtRcdata) continue;
        EmbedInput pack{describe(r.name), Bytes(r.data.begin(), r.data.end())};
        (same_key(r.name, ResourceKey::of_name("PACKX64")) ? again.x64 : again.x86) = pack;
    }
    again.packCheck = PackCheckBeforeEmbedding::Skipped;
    again.resources.version = find_version_resource(resources);
    again.resources.icon = read_icon_group(resources);
    EXPECT_TRUE(embed_packs(again) == bytes) << "embedding again gives the released file";
}

}  // namespace
