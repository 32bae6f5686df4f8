// The refusal every layer of the tool throws: what is wrong with which file. The command line
// shows it as "launcher-pack: FILE: message" and exits 1.
#pragma once

#include <stdint.h>

#include <stdexcept>
#include <string>

class ToolError : public std::runtime_error {
  public:
    // file may be empty for a fault that concerns no single file.
    ToolError(std::string file, const std::string& message) : std::runtime_error(message), file_(std::move(file)) {}
    const std::string& file() const { return file_; }

  private:
    std::string file_;
};

// "1 entry", "2 entries".
inline std::string count_of(uint64_t count, const char* singular, const char* plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}
