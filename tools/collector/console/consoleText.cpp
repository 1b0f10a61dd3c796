// SPDX-License-Identifier: MIT
#include "collector/console/consoleText.hpp"

#include <boost/locale/utf.hpp>

#include <cstdint>
#include <cstdio>

namespace krprax::collector {
namespace {

void appendEscape(std::string& out, const char* format, unsigned value)
{
    char escape[12];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

// Marks and overrides of the text direction: shown raw, they reorder what follows them on
// the line, so a text can pass for something else.
bool isBidiControl(std::uint32_t codePoint)
{
    return codePoint == 0x061c || codePoint == 0x200e || codePoint == 0x200f ||
           (codePoint >= 0x202a && codePoint <= 0x202e) || (codePoint >= 0x2066 && codePoint <= 0x2069);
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
        } else if ((codePoint >= 0x80 && codePoint < 0xa0) || isBidiControl(codePoint)) {
            appendEscape(out, "\\u%04x", codePoint);
        } else {
            out.append(p, next);
        }
        p = next;
    }
    return out;
}

}  // namespace krprax::collector
