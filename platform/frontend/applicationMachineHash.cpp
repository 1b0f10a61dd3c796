// SPDX-License-Identifier: MIT
#include "platform/frontend/applicationMachineHash.hpp"

#include "platform/frontend/hexText.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cctype>

namespace krprax::platform {

// Decodes the machine id text into 16 key bytes, computes the HMAC of applicationId with them and
// returns the digest through hexText. A wrong length, a character that is not a hex digit or a
// failed HMAC gives nullopt, so the caller needs a fallback of its own.
const unsigned char applicationId[16] = {0x50, 0x26, 0x35, 0xa0, 0xd4, 0xdd, 0x4c, 0xa0,
                                         0x8a, 0x2c, 0x6e, 0xb8, 0x04, 0x0b, 0x78, 0x34};

namespace {

int hexValue(char c)
{
    // isdigit and tolower are undefined for negative char values, hence the cast.
    const auto u = static_cast<unsigned char>(c);
    if (std::isdigit(u)) {
        return c - '0';
    }
    const int lower = std::tolower(u);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

}  // namespace

std::optional<std::string> applicationMachineHash(const std::string& machineId)
{
    std::array<unsigned char, 16> key{};
    if (machineId.size() != 2 * key.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = hexValue(machineId[2 * i]);
        const int low = hexValue(machineId[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // The first digit is the high half: "5f" gives 5 << 4 | 15, which is 95.
        key[i] = static_cast<unsigned char>(high << 4 | low);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), applicationId, sizeof applicationId, digest,
             &length) == nullptr) {
        return std::nullopt;
    }
    return hexText(digest, length);
}

}  // namespace krprax::platform
