// SPDX-License-Identifier: MIT
#include "config/isXmlText.hpp"

#include <boost/locale/utf.hpp>

namespace prax::detail {
namespace {

bool isXmlCharacter(boost::locale::utf::code_point c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

bool isXmlText(const std::string& text)
{
    using Utf8 = boost::locale::utf::utf_traits<char>;
    for (auto at = text.begin(); at != text.end();) {
        // The decoder's illegal and incomplete markers lie outside every allowed range.
        if (!isXmlCharacter(Utf8::decode(at, text.end()))) {
            return false;
        }
    }
    return true;
}

}  // namespace prax::detail
