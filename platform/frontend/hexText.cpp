// SPDX-License-Identifier: MIT
#include "platform/frontend/hexText.hpp"

namespace krprax::platform {

// Writes each byte as two lowercase digits, high half first, so 0x0a becomes "0a" and no leading
// zero is lost.
std::string hexText(const unsigned char* bytes, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xf];
    }
    return text;
}

}  // namespace krprax::platform
