// SPDX-License-Identifier: MIT
#include "collector/console/consoleText.hpp"

#include <boost/locale/utf.hpp>

#include <cstdio>

namespace krprax::collector {
namespace {

void appendEscape(std::string& out, const char* format, unsigned value)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

}  // namespace

std::string consoleText(const std::string& text, LineFeeds lineFeeds)
{
    using boost::locale::utf::utf_traits;
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        const char* next = p;
        const auto codePoint = utf_traits<char>::decode(next, end);
        if (codePoint == boost::locale::utf::illegal || codePoint == boost::locale::utf::incomplete) {
            appendEscape(out, "\\x%02x", static_cast<unsigned char>(*p));
            ++p;  // the next byte may begin a valid character
            continue;
        }
        if (codePoint == '\\') {
            out += "\\\\";
        } else if (codePoint == '\n' && lineFeeds == LineFeeds::Keep) {
            out += '\n';
        } else if (codePoint < 0x20 || codePoint == 0x7f) {
            appendEscape(out, "\\x%02x", codePoint);
        } else if (codePoint >= 0x80 && codePoint < 0xa0) {
            appendEscape(out, "\\u%04x", codePoint);
        } else {
            out.append(p, next);
        }
        p = next;
    }
    return out;
}

}  // namespace krprax::collector
