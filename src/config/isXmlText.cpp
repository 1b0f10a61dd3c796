// SPDX-License-Identifier: MIT
#include "config/isXmlText.hpp"

#include "shared/xml/isXmlCharacter.hpp"

#include <boost/locale/utf.hpp>

namespace prax::detail {

bool isXmlText(const std::string& text)
{
    using Utf8 = boost::locale::utf::utf_traits<char>;
    for (auto at = text.begin(); at != text.end();) {
        // The decoder's illegal and incomplete markers lie outside every allowed range.
        if (!util::isXmlCharacter(Utf8::decode(at, text.end()))) {
            return false;
        }
    }
    return true;
}

}  // namespace prax::detail
