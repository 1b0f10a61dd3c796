#include "udc/writeXml.hpp"

namespace prax::detail {
namespace {

using boost::property_tree::ptree;

const std::string attributeKey = "<xmlattr>";
const std::string commentKey = "<xmlcomment>";
const std::string textKey = "<xmltext>";
constexpr std::size_t indentCount = 4;

void appendIndent(std::string& out, int level)
{
    out.append(static_cast<std::size_t>(level) * indentCount, ' ');
}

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
    for (const char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        default: out += c; break;
        }
    }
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
