// SPDX-License-Identifier: MIT
#include "collector/server/percentDecode.hpp"

namespace krprax::collector {
namespace {

// Gives -1 for a character that is no hexadecimal digit, which percentDecode tests before using
// the value.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percentDecode(const std::string& text, bool plusIsSpace)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // For "%41" the test 0 + 2 < 3 holds and 4 * 16 + 1 = 65 gives 'A'; "%4" is too short and
        // is copied.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Decoded output is not scanned again: "%2541" becomes "%41".
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            decoded += ' ';
        } else {
            decoded += c;
        }
    }
    return decoded;
}

}  // namespace krprax::collector
