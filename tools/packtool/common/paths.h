// Linux paths as the tool takes them from its command line and settings.
#pragma once

#include <string>

// The folder a path names its file in: "." for a bare name, "/" for "/x".
inline std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The part of a path after its last slash ("" for a path that ends in one).
inline std::string base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// path taken relative to folder, unless it is absolute or empty; one slash between the two,
// also when folder ends in one ("/", "dist/x64/").
inline std::string resolved_in(const std::string& folder, const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return !folder.empty() && folder.back() == '/' ? folder + path : folder + "/" + path;
}
