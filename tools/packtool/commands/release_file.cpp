#include "commands/release_file.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/file_io.h"
#include "common/joined.h"
#include "common/tool_error.h"

namespace {

// ordered: the file's options keep its order, and its first fault is the one reported.
using json = nlohmann::ordered_json;

enum class Value {
    Text,    // a string, as it stands
    Path,    // a string; relative: from the file's folder
    Number,  // a whole number
    Flag,    // true or false
    Texts,   // a list of strings
    Paths,   // a list of strings, each a Path
};

// A key that stands for one of release's options: the file's "x64" is the command line's --x64.
// A new option gets its key here, as one row.
struct OptionKey {
    const char* key;
    const char* option;
    Value value;
};

const OptionKey kOptionKeys[] = {
    {"main", "--main", Value::Text},
    {"x64", "--x64", Value::Paths},
    {"x86", "--x86", Value::Paths},
    {"output", "--output", Value::Path},
    {"unsigned", "--unsigned", Value::Flag},
    {"image", "--image", Value::Path},
    {"sign-script", "--sign-script", Value::Path},
    {"jobs", "--jobs", Value::Number},
    {"progress", "--progress", Value::Flag},
    {"keep-unsigned", "--keep-unsigned", Value::Flag},
    {"follow-links", "--follow-links", Value::Flag},
    {"allow-missing", "--allow-missing", Value::Texts},
    {"allow-test-signature", "--allow-test-signature", Value::Flag},
};

// A key of "sign" that stands for one of the signing script's settings (res/sign.sh --help):
// the key is the setting's name without SIGN_, in lower case, "_" as "-". The environment's
// setting wins, as does any of its alternatives (insteadOf): a CI's SIGN_PASSWORD replaces the
// file's password-file, not joins it.
struct SignKey {
    const char* key;
    const char* setting;
    Value value;
    std::vector<const char*> insteadOf;  // the environment's settings that replace this one
};

const SignKey kSignKeys[] = {
    {"cert", "SIGN_CERT", Value::Path, {"SIGN_PKCS12"}},
    {"key", "SIGN_KEY", Value::Path, {"SIGN_PKCS12"}},
    {"pkcs12", "SIGN_PKCS12", Value::Path, {"SIGN_CERT", "SIGN_KEY"}},
    {"password-file", "SIGN_PASSWORD_FILE", Value::Path, {"SIGN_PASSWORD"}},
    {"pkcs11-module", "SIGN_PKCS11_MODULE", Value::Path, {}},
    {"pkcs11-engine", "SIGN_PKCS11_ENGINE", Value::Path, {}},
    {"pin-file", "SIGN_PIN_FILE", Value::Path, {"SIGN_PIN"}},
    {"chain", "SIGN_CHAIN", Value::Path, {}},
    {"ca-file", "SIGN_CA_FILE", Value::Path, {}},
    {"tsa-ca-file", "SIGN_TSA_CA_FILE", Value::Path, {}},
    {"tsa-urls", "SIGN_TSA_URLS", Value::Texts, {"SIGN_TSA_URL"}},
    {"tsa-mode", "SIGN_TSA_MODE", Value::Text, {}},
    {"tsa-timeout", "SIGN_TSA_TIMEOUT", Value::Number, {}},
    {"tsa-retries", "SIGN_TSA_RETRIES", Value::Number, {}},
    {"description", "SIGN_DESCRIPTION", Value::Text, {}},
    {"url", "SIGN_URL", Value::Text, {}},
    {"test-pki", "SIGN_TEST_PKI", Value::Flag, {}},
    {"test-ca-out", "SIGN_TEST_CA_OUT", Value::Path, {}},
};

// The settings that hold a secret itself: a file kept in a repository never holds one.
struct SecretKey {
    const char* key;
    const char* setting;
    const char* fileKey;
    const char* what;
};

const SecretKey kSecretKeys[] = {
    {"password", "SIGN_PASSWORD", "sign.password-file", "password"},
    {"pin", "SIGN_PIN", "sign.pin-file", "PIN"},
};

const char* const kSignSection = "sign";

std::string known_keys() { return joined(release_file_keys(), ", "); }

const char* type_name(const json& value) {
    if (value.is_null()) return "null";
    if (value.is_boolean()) return "true or false";
    if (value.is_number()) return "a number";
    if (value.is_string()) return "a string";
    if (value.is_array()) return "a list";
    return "an object";
}

const char* wanted(Value value) {
    switch (value) {
        case Value::Text: return "a string";
        case Value::Path: return "a string (a path)";
        case Value::Number: return "a whole number";
        case Value::Flag: return "true or false";
        case Value::Texts: return "a list of strings";
        case Value::Paths: return "a list of strings (paths)";
    }
    return "";
}

bool environment_sets(const char* name) {
    const char* value = getenv(name);
    return value != nullptr && *value != '\0';  // an empty setting counts as not set, as for sign.sh
}

class FileReader {
  public:
    explicit FileReader(std::string path)
        : path_(std::move(path)), folder_(std::filesystem::absolute(path_).parent_path().string()) {}

    [[noreturn]] void refuse(const std::string& message) const { throw ToolError(path_, message); }

    void expect(bool ok, const std::string& key, const json& value, const char* what) const {
        if (!ok) refuse("key '" + key + "' must be " + what + ", not " + type_name(value));
    }

    // The text values of one key: one for a single value, one per element of a list; none for false.
    std::vector<std::string> values(const std::string& key, const json& value, Value kind) const {
        switch (kind) {
            case Value::Text:
            case Value::Path:
                expect(value.is_string(), key, value, wanted(kind));
                return {kind == Value::Path ? from_folder(value.get<std::string>()) : value.get<std::string>()};
            case Value::Number:
                expect(value.is_number_integer(), key, value, wanted(kind));
                return {std::to_string(value.get<long long>())};
            case Value::Flag:
                expect(value.is_boolean(), key, value, wanted(kind));
                return value.get<bool>() ? std::vector<std::string>{""} : std::vector<std::string>{};
            case Value::Texts:
            case Value::Paths: {
                expect(value.is_array(), key, value, wanted(kind));
                std::vector<std::string> texts;
                for (size_t i = 0; i < value.size(); ++i)
                    texts.push_back(values(key + "[" + std::to_string(i) + "]", value[i],
                                           kind == Value::Paths ? Value::Path : Value::Text)[0]);
                return texts;
            }
        }
        return {};
    }

    // A relative path from the file's folder; a pkcs11: URI (a key on a token) as it stands.
    std::string from_folder(const std::string& path) const {
        if (path.empty() || path.rfind("pkcs11:", 0) == 0 || std::filesystem::path(path).is_absolute()) return path;
        return (std::filesystem::path(folder_) / path).lexically_normal().string();
    }

    void read_option(const std::string& key, const json& value, ReleaseFile& file) const {
        auto row = std::find_if(std::begin(kOptionKeys), std::end(kOptionKeys),
                                [&](const OptionKey& k) { return key == k.key; });
        if (row == std::end(kOptionKeys)) refuse("unknown key '" + key + "'; known keys: " + known_keys());
        for (const std::string& text : values(key, value, row->value)) file.options.push_back({key, row->option, text});
    }

    void read_sign_setting(const std::string& name, const json& value, ReleaseFile& file) const {
        std::string key = std::string(kSignSection) + "." + name;
        for (const SecretKey& secret : kSecretKeys) {
            if (name != secret.key) continue;
            refuse("key '" + key + "' would hold the " + secret.what +
                   " itself, and a release file is kept with the sources: name a private file holding it "
                   "(chmod 600) with '" +
                   secret.fileKey + "', or give " + secret.setting + " in the environment of the release");
        }
        auto row =
            std::find_if(std::begin(kSignKeys), std::end(kSignKeys), [&](const SignKey& k) { return name == k.key; });
        if (row == std::end(kSignKeys)) refuse("unknown key '" + key + "'; known keys: " + known_keys());
        std::vector<std::string> texts = values(key, value, row->value);
        if (row->value == Value::Flag) texts = {texts.empty() ? "0" : "1"};
        for (size_t i = 0; i < texts.size(); ++i) {
            if (texts[i].find_first_of(" \t\n") != std::string::npos && row->value == Value::Texts)
                refuse("key '" + key + "[" + std::to_string(i) + "]' holds a space: give each server as an element");
        }
        if (environment_sets(row->setting)) return;
        for (const char* other : row->insteadOf)
            if (environment_sets(other)) return;
        file.signSettings.push_back(std::string(row->setting) + "=" + joined(texts, " "));
    }

    ReleaseFile read() const {
        std::vector<uint8_t> bytes = read_file_or_refuse(path_, 1 << 20);
        json top;
        try {
            top = json::parse(bytes.begin(), bytes.end());
        } catch (const json::parse_error& e) {
            refuse(std::string("not a JSON release file: ") + e.what());
        }
        if (!top.is_object()) refuse(std::string("a release file holds one JSON object, not ") + type_name(top));
        ReleaseFile file;
        for (auto item = top.begin(); item != top.end(); ++item) {
            if (item.key() != kSignSection) {
                read_option(item.key(), item.value(), file);
                continue;
            }
            expect(item.value().is_object(), kSignSection, item.value(), "an object of signing settings");
            for (auto setting = item.value().begin(); setting != item.value().end(); ++setting)
                read_sign_setting(setting.key(), setting.value(), file);
        }
        return file;
    }

  private:
    std::string path_;
    std::string folder_;
};

}  // namespace

ReleaseFile read_release_file(const std::string& path) { return FileReader(path).read(); }

std::vector<std::string> release_file_keys() {
    std::vector<std::string> keys;
    for (const OptionKey& key : kOptionKeys) keys.push_back(key.key);
    for (const SignKey& key : kSignKeys) keys.push_back(std::string(kSignSection) + "." + key.key);
    return keys;
}

std::vector<std::string> release_file_options() {
    std::vector<std::string> options;
    for (const OptionKey& key : kOptionKeys) options.push_back(key.option);
    return options;
}
