// The release file (docs/release-file.md): a JSON file in the vendor's repository that gives
// release's options and the signing script's settings other than secrets, read into the
// options it stands for and the SIGN_* settings it hands to the signing script. Which key stands
// for which option is release's own table (commands/release_request.h): a row the file
// gives has its name without "--" as its key, and what the key holds follows from the member
// the row fills.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "commands/command_line.h"

// A key that stands for an option: the file's "x64" is the command line's --x64.
struct OptionKey {
    std::string key;     // "x64"
    std::string option;  // "--x64"
    FileValue value;
};

// One option as the file gives it, for the command's own parser.
struct FileOption {
    std::string key;     // "x64", for messages
    std::string option;  // "--x64"
    std::string value;   // "" for an option without a value
};

struct ReleaseFile {
    std::vector<FileOption> options;        // in the file's order; a list gives one per element
    std::vector<std::string> signSettings;  // "SIGN_CERT=/abs/cert.pem": only those the environment leaves to the file
    std::map<std::string, std::string> version;  // the "version" block's texts, by VersionText key ("product_version")
};

// Reads path, whose option keys are optionKeys; relative paths in it are taken from its folder.
// Throws ToolError naming path for a file that can't be read, isn't JSON (by line and column,
// never showing its text), gives a key twice, or holds an unknown key, a secret or a wrong type;
// each by the key's path ("sign.pin", "x64[1]"). No value of the file is ever in a message.
ReleaseFile read_release_file(const std::string& path, const std::vector<OptionKey>& optionKeys);

// The same for the file's bytes, read from path.
ReleaseFile read_release_text(const std::string& path, const std::vector<uint8_t>& bytes,
                              const std::vector<OptionKey>& optionKeys);

// Every key a release file whose option keys are optionKeys may hold: those, then the keys of
// "sign", dotted ("sign.cert", ...), in the signing settings' table order, then those of
// "version" ("version.product-name", ...).
std::vector<std::string> release_file_keys(const std::vector<OptionKey>& optionKeys);

// What the release file does with each of the signing script's settings (res/sign.sh --help's
// list), by the setting's name: "sign.cert", the key that gives it; "secret", refused, as a file
// kept with the sources never holds one; "environment", the environment's alone, replacing a
// key's setting (SIGN_TSA_URL replaces sign.tsa-urls).
std::map<std::string, std::string> release_file_sign_settings();
