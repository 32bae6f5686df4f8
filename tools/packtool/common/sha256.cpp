#include "common/sha256.h"

#include <openssl/evp.h>

#include "common/hex.h"

std::string sha256_hex(const std::vector<uint8_t>& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    return lower_hex_bytes(digest, length);
}
