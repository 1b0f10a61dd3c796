// SPDX-License-Identifier: MIT
#include "platform/frontend/sha256Hex.hpp"

#include "platform/frontend/hexText.hpp"

#include <openssl/evp.h>

namespace krprax::platform {

// Hashes the text's bytes in one OpenSSL call and hands hexText() only the length bytes written,
// 32 for SHA-256, not the whole buffer.
std::string sha256Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    return hexText(digest, length);
}

}  // namespace krprax::platform
