// Real files in a fresh folder under /tmp for the tests, removed afterwards.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes bytes to name in the folder and returns the file's path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;

  private:
    std::string path_;
};

std::vector<uint8_t> read_bytes(const std::string& path);
std::vector<uint8_t> text_bytes(const std::string& text);

// Bytes that compress poorly (a fixed pseudo-random sequence) or well (a repeated phrase).
std::vector<uint8_t> noise_bytes(size_t size, uint32_t seed);
std::vector<uint8_t> repetitive_bytes(size_t size);

// The headers of a Windows image, enough for the payload checks: machine (0x8664, 0x014C, ...),
// file characteristics (0x2000: a DLL) and subsystem (2 GUI, 3 console), followed by filler to
// size bytes.
std::vector<uint8_t> pe_image_bytes(uint16_t machine, uint16_t characteristics, uint16_t subsystem, size_t size = 4096);
std::vector<uint8_t> x64_program(size_t size = 4096);
std::vector<uint8_t> x86_program(size_t size = 4096);
std::vector<uint8_t> x64_library(size_t size = 4096);
std::vector<uint8_t> x86_library(size_t size = 4096);
