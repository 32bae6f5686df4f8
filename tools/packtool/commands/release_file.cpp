#include "commands/release_file.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <nlohmann/json.hpp>

#include "common/nearest_word.h"
#include "common/file_io.h"
#include "common/joined.h"
#include "common/tool_error.h"
#include "release/release_resources.h"
#include "release/version_expectations.h"

namespace {

// ordered: the file's options keep its order, and its first fault is the one reported.
using json = nlohmann::ordered_json;

using Value = FileValue;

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
const char* const kVersionSection = "version";

// A fault in the file's JSON, by where it is and never by what is there: the text may hold a secret.
struct NotJson {
    size_t line, column;
    bool atEnd;  // the file ends before its value does
};

// The fault the parser found at byte (counted from 1, as its error gives it) of bytes.
NotJson fault_at(const std::vector<uint8_t>& bytes, size_t byte) {
    size_t at = std::min(byte == 0 ? 0 : byte - 1, bytes.size());
    NotJson fault{1, 1, at >= bytes.size()};
    for (size_t i = 0; i < at; ++i) {
        if (bytes[i] == '\n') {
            ++fault.line;
            fault.column = 1;
        } else {
            ++fault.column;
        }
    }
    return fault;
}

// Keys given twice, found while parsing: each open object's keys so far, and how its parent
// names each open value, so that the second of two keys is refused by its path ("sign.pin",
// "x64[2].k") instead of replacing the first. The path is put together only for a refusal: a
// file nested a million deep costs a million frames, not a million paths.
class KeyPaths {
  public:
    struct Duplicate {
        std::string path;
    };

    // nlohmann's parser callback; throws Duplicate.
    bool seen(nlohmann::ordered_json::parse_event_t event, const nlohmann::ordered_json& parsed) {
        using Event = nlohmann::ordered_json::parse_event_t;
        switch (event) {
            case Event::object_start: frames_.push_back({false, {}, "", 0}); break;
            case Event::array_start: frames_.push_back({true, {}, "", 0}); break;
            case Event::key: {
                Frame& top = frames_.back();
                top.key = parsed.get<std::string>();
                if (!top.keys.insert(top.key).second) throw Duplicate{path()};
                break;
            }
            case Event::object_end:
            case Event::array_end:
                frames_.pop_back();
                element_done();
                break;
            case Event::value: element_done(); break;
        }
        return true;
    }

  private:
    struct Frame {
        bool array;
        std::set<std::string> keys;  // an object's keys so far
        std::string key;             // an object's latest key
        size_t index;                // an array's next element
    };

    // Where the value being read is: each open object's latest key, each open array's index.
    std::string path() const {
        std::string path;
        for (const Frame& frame : frames_) {
            if (frame.array)
                path += "[" + std::to_string(frame.index) + "]";
            else
                path += (path.empty() ? "" : ".") + frame.key;
        }
        return path;
    }

    void element_done() {
        if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    }

    std::vector<Frame> frames_;
};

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
    FileReader(std::string path, const std::vector<OptionKey>& optionKeys)
        : path_(std::move(path)),
          folder_(std::filesystem::absolute(path_).parent_path().string()),
          optionKeys_(optionKeys) {}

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
                if (kind == Value::Path && value.get<std::string>().find('\\') != std::string::npos &&
                    value.get<std::string>().rfind("pkcs11:", 0) != 0)
                    refuse("key '" + key +
                           "' holds a backslash: a release file's paths take forward slashes, as on every system "
                           "the file is read on (dist/x64, not dist\\x64)");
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

    [[noreturn]] void refuse_unknown(const std::string& key) const {
        std::vector<std::string> known = release_file_keys(optionKeys_);
        std::optional<std::string> meant = nearest_word(key, known);
        refuse("unknown key '" + key + "'" + (meant ? " (did you mean '" + *meant + "'?)" : "") +
               "; known keys: " + joined(known, ", "));
    }

    void read_option(const std::string& key, const json& value, ReleaseFile& file) const {
        auto row =
            std::find_if(optionKeys_.begin(), optionKeys_.end(), [&](const OptionKey& k) { return key == k.key; });
        if (row == optionKeys_.end()) refuse_unknown(key);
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
        if (row == std::end(kSignKeys)) refuse_unknown(key);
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

    // A text of the version resource; a version must be one Windows reads. The text is not
    // shown, as no value of the file is.
    void read_version_text(const std::string& name, const json& value, ReleaseFile& file) const {
        std::string key = std::string(kVersionSection) + "." + name;
        auto text = std::find_if(kVersionTexts.begin(), kVersionTexts.end(),
                                 [&](const VersionText& t) { return name == t.fileKey; });
        if (text == kVersionTexts.end()) refuse_unknown(key);
        expect(value.is_string(), key, value, "a string");
        std::string given = value.get<std::string>();
        if (given.empty()) refuse("key '" + key + "' is empty: leave it out for the build's " + text->fact);
        if (text->number && !windows_version(given))
            refuse("key '" + key + "' is not a version Windows can read: give " + kVersionRule);
        file.version[text->key] = given;
    }

    // A file saved as UTF-16 (as Windows PowerShell's Out-File and some editors save text):
    // its byte-order mark, or a NUL beside each of its first characters.
    void refuse_utf16(const std::vector<uint8_t>& bytes) const {
        bool mark = bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
        bool nuls = bytes.size() >= 4 && ((bytes[0] != 0 && bytes[1] == 0 && bytes[2] != 0 && bytes[3] == 0) ||
                                          (bytes[0] == 0 && bytes[1] != 0 && bytes[2] == 0 && bytes[3] != 0));
        if (!mark && !nuls) return;
        bool little = mark ? bytes[0] == 0xFF : bytes[1] == 0;
        refuse(std::string("is UTF-16 text (") + (little ? "little" : "big") +
               "-endian), and a release file is JSON in UTF-8: convert it, e.g. iconv -f UTF-16 -t UTF-8 " + path_ +
               " > release-utf8.json, then keep that one");
    }

    json parse(const std::vector<uint8_t>& bytes) const {
        refuse_utf16(bytes);
        KeyPaths paths;
        try {
            return json::parse(bytes.begin(), bytes.end(),
                               [&](int, json::parse_event_t event, json& parsed) { return paths.seen(event, parsed); });
        } catch (const KeyPaths::Duplicate& duplicate) {
            refuse("key '" + duplicate.path +
                   "' is given twice: give each key once (the second would silently replace the first)");
        } catch (const json::parse_error& e) {
            NotJson fault = fault_at(bytes, e.byte);
            refuse("not a JSON release file: " + std::string(fault.atEnd ? "it ends early, " : "a fault ") +
                   "at line " + std::to_string(fault.line) + ", column " + std::to_string(fault.column) +
                   " (the text is not shown: it may hold a secret)");
        } catch (const json::exception&) {  // a number past a double's range, the one other fault
            refuse(
                "not a JSON release file: it holds a number too large to read (the text is not shown: it may "
                "hold a secret)");
        }
    }

    ReleaseFile read(const std::vector<uint8_t>& bytes) const {
        json top = parse(bytes);
        if (!top.is_object()) refuse(std::string("a release file holds one JSON object, not ") + type_name(top));
        ReleaseFile file;
        for (auto item = top.begin(); item != top.end(); ++item) {
            if (item.key() == kVersionSection) {
                expect(item.value().is_object(), kVersionSection, item.value(), "an object of version texts");
                for (auto text = item.value().begin(); text != item.value().end(); ++text)
                    read_version_text(text.key(), text.value(), file);
                continue;
            }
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
    const std::vector<OptionKey>& optionKeys_;
};

}  // namespace

ReleaseFile read_release_file(const std::string& path, const std::vector<OptionKey>& optionKeys) {
    return read_release_text(path, read_file_or_refuse(path, 1 << 20), optionKeys);
}

ReleaseFile read_release_text(const std::string& path, const std::vector<uint8_t>& bytes,
                              const std::vector<OptionKey>& optionKeys) {
    return FileReader(path, optionKeys).read(bytes);
}

std::vector<std::string> release_file_keys(const std::vector<OptionKey>& optionKeys) {
    std::vector<std::string> keys;
    for (const OptionKey& key : optionKeys) keys.push_back(key.key);
    for (const SignKey& key : kSignKeys) keys.push_back(std::string(kSignSection) + "." + key.key);
    for (const VersionText& text : kVersionTexts) keys.push_back(std::string(kVersionSection) + "." + text.fileKey);
    return keys;
}

std::map<std::string, std::string> release_file_sign_settings() {
    std::map<std::string, std::string> settings;
    for (const SignKey& key : kSignKeys) settings[key.setting] = std::string(kSignSection) + "." + key.key;
    for (const SecretKey& secret : kSecretKeys) settings[secret.setting] = "secret";
    for (const SignKey& key : kSignKeys)
        for (const char* other : key.insteadOf) settings.emplace(other, "environment");
    return settings;
}
