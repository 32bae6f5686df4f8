// Whole-file reads and writes for the tool, with problems described for the user.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Reads the regular file at path whole. On failure returns false and sets problem to what
// went wrong, e.g. "can't be read: No such file or directory". A file longer than maxBytes
// is refused before any of it is read.
bool read_file(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* data, std::string* problem);

// Writes data to a new file next to path and renames it over path once it is complete and
// flushed, so that path holds either its old contents or all of data, never a part.
bool write_file_replacing(const std::string& path, const std::vector<uint8_t>& data, std::string* problem);

// The same two, throwing ToolError naming path instead of returning false.
std::vector<uint8_t> read_file_or_refuse(const std::string& path, uint64_t maxBytes);
void write_file_or_refuse(const std::string& path, const std::vector<uint8_t>& data);
