// SPDX-License-Identifier: MIT
#include "shared/secretFingerprint/secretFingerprint.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace prax::util {

// Hashes the text with a single EVP_Digest call and appends the digest as hex to a fixed prefix; a
// failed hash throws, so no partial fingerprint is returned.
std::string secretFingerprint(const std::string& text)
{
    if (text.empty())
        return text;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static const char hexDigits[] = "0123456789abcdef";
    std::string fingerprint = "sha256:";
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, and zeros are kept: a byte 0x0a gives "0a".
        fingerprint += hexDigits[digest[i] >> 4];
        fingerprint += hexDigits[digest[i] & 0xf];
    }
    return fingerprint;
}

}  // namespace prax::util
