// Contents for the tool's tests: text, noise, and the headers of Windows images.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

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

// An image as pe_image_bytes makes it, with one section holding an import directory (the DLLs
// in imports) and a delay-import directory (those in delayed). PE32+ for machine 0x8664, PE32
// otherwise.
struct ImageImportsLayout {
    std::vector<std::string> imports, delayed;
    bool importDirectoryOutside = false;  // the import directory points past every section
    bool nameOutside = false;             // the first import's name points past every section
};
std::vector<uint8_t> pe_with_imports(uint16_t machine, uint16_t characteristics, const ImageImportsLayout& layout);
std::vector<uint8_t> x64_program_importing(std::vector<std::string> imports, std::vector<std::string> delayed = {});
std::vector<uint8_t> x64_library_importing(std::vector<std::string> imports);
std::vector<uint8_t> x86_program_importing(std::vector<std::string> imports);
