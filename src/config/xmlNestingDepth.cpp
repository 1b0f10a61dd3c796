#include "config/xmlNestingDepth.hpp"

#include <algorithm>
#include <cstring>

namespace prax::detail {
namespace {

bool startsWith(const std::string& text, std::size_t at, const char* prefix)
{
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

bool isXmlWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The position just after the terminator, or the end when there is none.
std::size_t skipPast(const std::string& text, std::size_t from, const char* terminator)
{
    const std::size_t found = text.find(terminator, from);
    return found == std::string::npos ? text.size() : found + std::strlen(terminator);
}

// Past a DOCTYPE's closing '>', skipping bracketed sections by counting brackets only, as
// the reader does: a '>' inside them does not end the declaration.
std::size_t skipDoctype(const std::string& text, std::size_t from)
{
    std::size_t at = from;
    while (at < text.size() && text[at] != '>') {
        if (text[at] == '[') {
            std::size_t brackets = 1;
            for (++at; at < text.size() && brackets > 0; ++at) {
                brackets += text[at] == '[' ? 1 : 0;
                brackets -= text[at] == ']' ? 1 : 0;
            }
        } else {
            ++at;
        }
    }
    return at + 1;
}

}  // namespace

std::size_t xmlNestingDepth(const std::string& text)
{
    std::size_t depth = 0;
    std::size_t deepest = 0;
    std::size_t at = text.find('<');
    while (at < text.size()) {
        ++at;  // past '<'
        if (startsWith(text, at, "!--")) {
            at = skipPast(text, at + 3, "-->");
        } else if (startsWith(text, at, "![CDATA[")) {
            at = skipPast(text, at + 8, "]]>");
        } else if (startsWith(text, at, "?")) {
            at = skipPast(text, at + 1, "?>");
        } else if (startsWith(text, at, "!DOCTYPE") && at + 8 < text.size() && isXmlWhiteSpace(text[at + 8])) {
            at = skipDoctype(text, at + 9);
        } else if (startsWith(text, at, "!")) {
            at = skipPast(text, at + 1, ">");
        } else if (startsWith(text, at, "/")) {
            depth = depth == 0 ? 0 : depth - 1;
            at = skipPast(text, at + 1, ">");
        } else {
            // A start tag: find its '>' outside quoted attribute values.
            char quote = 0;
            while (at < text.size() && (quote != 0 || text[at] != '>')) {
                if (quote != 0) {
                    quote = text[at] == quote ? 0 : quote;
                } else if (text[at] == '"' || text[at] == '\'') {
                    quote = text[at];
                }
                ++at;
            }
            // An empty element is a level too, only nothing nests inside it.
            const bool selfClosing = at < text.size() && text[at - 1] == '/';
            deepest = std::max(deepest, depth + 1);
            if (!selfClosing) {
                ++depth;
            }
            ++at;
        }
        at = text.find('<', at);
    }
    return deepest;
}

}  // namespace prax::detail
