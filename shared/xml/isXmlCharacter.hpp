// SPDX-License-Identifier: MIT
#pragma once

namespace prax::util {

// Whether an XML 1.0 document can carry the code point: no C0 control but tab, line feed and
// carriage return, no surrogate, no U+FFFE or U+FFFF. The module checks the paths and values a
// configuration answer sets against it, the platform what it writes to the settings file, which
// the module's settings come back from: both hold text to the same rule.
constexpr bool isXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace prax::util
