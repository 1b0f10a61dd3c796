/*
 * Scans from one '<' to the next, keeping only the current depth and the greatest seen, so its
 * stack use does not grow with the nesting. Opening tags raise the depth, closing tags lower it,
 * and a helper jumps over other markup. Tag names are not matched against each other.
 */
#include "platform/xmlNestingDepth.hpp"

#include <algorithm>

namespace krprax::platform {
namespace {

// Position just after the end of the markup that starts at start ("<!--", "<![CDATA[", "<?", "<!").
std::size_t afterSpecialMarkup(const std::string& text, std::size_t start)
{
    // Unterminated markup yields text.size(), from where the search for the next '<' finds nothing
    // and the scan ends.
    const auto skipPast = [&](const char* terminator, std::size_t length) {
        const auto end = text.find(terminator, start);
        return end == std::string::npos ? text.size() : end + length;
    };
    if (text.compare(start, 4, "<!--") == 0) {
        return skipPast("-->", 3);
    }
    if (text.compare(start, 9, "<![CDATA[") == 0) {
        return skipPast("]]>", 3);
    }
    if (text.compare(start, 2, "<?") == 0) {
        return skipPast("?>", 2);
    }
    return skipPast(">", 1);
}

}  // namespace

std::size_t xmlNestingDepth(const std::string& text)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    std::size_t position = text.find('<');
    while (position != std::string::npos && position + 1 < text.size()) {
        const char next = text[position + 1];
        if (next == '!' || next == '?') {
            position = afterSpecialMarkup(text, position);
        } else if (next == '/') {
            // A surplus closing tag leaves zero, as the unsigned count would otherwise wrap round.
            depth = depth == 0 ? 0 : depth - 1;
            position = text.find('>', position);
        } else {
            ++depth;
            deepest = std::max(deepest, depth);
            char quote = '\0';
            for (++position; position < text.size(); ++position) {
                const char c = text[position];
                if (quote != '\0') {
                    quote = c == quote ? '\0' : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            // A self-closing tag has already counted towards the deepest level: <a><b/></a>
            // reaches 2, drops to 1 here and returns 2.
            if (position < text.size() && text[position - 1] == '/') {
                --depth;
            }
        }
        position = position == std::string::npos ? position : text.find('<', position);
    }
    return deepest;
}

}  // namespace krprax::platform
