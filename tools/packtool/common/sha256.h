// SHA-256 of a file's bytes (OpenSSL), as lower-case hex: what inspect shows for every entry.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

std::string sha256_hex(const std::vector<uint8_t>& data);
