// SPDX-License-Identifier: MIT
#include "udc/writeXml.hpp"

#include <boost/locale/utf.hpp>

#include <array>

namespace prax::detail {
namespace {

using boost::property_tree::ptree;

// Trivially destructible: events are still written while the process exits.
constexpr char attributeKey[] = "<xmlattr>";
constexpr char commentKey[] = "<xmlcomment>";
constexpr char textKey[] = "<xmltext>";
constexpr std::size_t indentCount = 4;

void appendIndent(std::string& out, int level)
{
    out.append(static_cast<std::size_t>(level) * indentCount, ' ');
}

constexpr const char* replacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// Appends the sequence at p, or U+FFFD for a byte that begins no valid sequence and for
// the two non-characters XML 1.0 forbids; returns where the next sequence begins. An
// invalid byte costs one replacement and decoding resumes right after it, so a valid
// character that follows a broken one survives.
const char* appendMultiByte(std::string& out, const char* p, const char* end)
{
    using boost::locale::utf::utf_traits;
    const char* next = p;
    const auto codePoint = utf_traits<char>::decode(next, end);
    if (codePoint == boost::locale::utf::illegal || codePoint == boost::locale::utf::incomplete) {
        out += replacementCharacter;
        return p + 1;
    }
    if (codePoint == 0xFFFE || codePoint == 0xFFFF) {
        out += replacementCharacter;
    } else {
        out.append(p, next);
    }
    return next;
}

// The reference a character is written as, if any.
constexpr const char* characterReference(unsigned char c)
{
    switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    default: return nullptr;
    }
}

// Printable ASCII but the markup characters: the bytes copied without a look at them.
constexpr std::array<bool, 256> writtenAsItIs = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0x20; c < 0x80; ++c) {
        table[c] = characterReference(static_cast<unsigned char>(c)) == nullptr;
    }
    return table;
}();

// Boost's escapes, plus tab, line feed and carriage return as references (a reader keeps
// none of them raw) and U+FFFD for what XML 1.0 cannot carry, so every text gives a
// well-formed document and a text without such characters is written as Boost writes it.
void appendEscaped(std::string& out, const std::string& text)
{
    if (text.empty()) {
        return;
    }
    // A value of spaces only would be dropped by a reader that trims; the first one is
    // written as a reference so that it survives.
    if (text.find_first_not_of(' ') == std::string::npos) {
        out += "&#32;";
        out.append(text.size() - 1, ' ');
        return;
    }
    const char* const end = text.data() + text.size();
    const char* run = text.data();
    const char* p = run;
    while (p != end) {
        const auto c = static_cast<unsigned char>(*p);
        if (writtenAsItIs[c]) {
            ++p;
            continue;
        }
        out.append(run, p);
        const char* const reference = characterReference(c);
        if (reference != nullptr) {
            out += reference;
            ++p;
        } else if (c < 0x20) {
            out += replacementCharacter;
            ++p;
        } else {
            p = appendMultiByte(out, p, end);
        }
        run = p;
    }
    out.append(run, end);
}

void appendText(std::string& out, const std::string& text, int level, bool ownLine)
{
    if (ownLine) {
        appendIndent(out, level);
    }
    appendEscaped(out, text);
    if (ownLine) {
        out += '\n';
    }
}

void appendComment(std::string& out, const std::string& text, int level)
{
    appendIndent(out, level);
    out += "<!--";
    out += text;
    out += "-->\n";
}

// level -1 is the document root, which has no tag of its own.
void appendElement(std::string& out, const std::string& key, const ptree& node, int level)
{
    bool hasElements = false;
    bool hasAttributesOnly = node.data().empty();
    for (const auto& child : node) {
        if (child.first != attributeKey) {
            hasAttributesOnly = false;
            if (child.first != textKey) {
                hasElements = true;
                break;
            }
        }
    }

    if (node.data().empty() && node.empty()) {
        if (level >= 0) {
            appendIndent(out, level);
            out += '<';
            out += key;
            out += "/>\n";
        }
        return;
    }

    if (level >= 0) {
        appendIndent(out, level);
        out += '<';
        out += key;
        if (const auto attributes = node.get_child_optional(attributeKey)) {
            for (const auto& attribute : *attributes) {
                out += ' ';
                out += attribute.first;
                out += "=\"";
                appendEscaped(out, attribute.second.data());
                out += '"';
            }
        }
        if (hasAttributesOnly) {
            out += "/>\n";
        } else {
            out += '>';
            if (hasElements) {
                out += '\n';
            }
        }
    }

    if (!node.data().empty()) {
        appendText(out, node.data(), level + 1, hasElements);
    }

    for (const auto& child : node) {
        if (child.first == attributeKey) {
            continue;
        }
        if (child.first == commentKey) {
            appendComment(out, child.second.data(), level + 1);
        } else if (child.first == textKey) {
            appendText(out, child.second.data(), level + 1, hasElements);
        } else {
            appendElement(out, child.first, child.second, level + 1);
        }
    }

    if (level >= 0 && !hasAttributesOnly) {
        if (hasElements) {
            appendIndent(out, level);
        }
        out += "</";
        out += key;
        out += ">\n";
    }
}

}  // namespace

std::string writeXml(const ptree& document)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    appendElement(out, std::string(), document, -1);
    return out;
}

}  // namespace prax::detail
