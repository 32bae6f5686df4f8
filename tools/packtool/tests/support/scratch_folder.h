// Real files for the tests: a fresh folder under /tmp, removed with its contents afterwards,
// and whole-file reads and writes that fail the test loudly.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes bytes to name in the folder and returns the file's path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;

  private:
    std::string path_;
};

// text with each "%" replaced by folder: a table's case names files in the folder it runs in.
std::string expanded_in(const std::string& text, const std::string& folder);

// Throw std::runtime_error when the file can't be read or written.
std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool file_exists(const std::string& path);
