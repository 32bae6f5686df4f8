// The release file (docs/release-file.md): a JSON file in the vendor's repository that gives
// release's options and the signing script's settings other than secrets, read into the
// options it stands for and the SIGN_* settings it hands to the signing script.
#pragma once

#include <string>
#include <vector>

// One option as the file gives it, for the command's own parser.
struct FileOption {
    std::string key;     // "x64", for messages
    std::string option;  // "--x64"
    std::string value;   // "" for an option without a value
};

struct ReleaseFile {
    std::vector<FileOption> options;        // in the file's order; a list gives one per element
    std::vector<std::string> signSettings;  // "SIGN_CERT=/abs/cert.pem": only those the environment leaves to the file
};

// Reads path; relative paths in it are taken from its folder. Throws ToolError naming path for
// a file that can't be read, isn't JSON, or holds an unknown key, a secret or a wrong type.
ReleaseFile read_release_file(const std::string& path);

// Every key the file may hold, dotted ("main", ..., "sign.cert", ...), in the file's table order.
std::vector<std::string> release_file_keys();
// The release options that the file's keys stand for ("--main", ...).
std::vector<std::string> release_file_options();
