#include "collector/readBoundedXml.hpp"

#include <boost/property_tree/xml_parser.hpp>

#include <sstream>
#include <stdexcept>

namespace krprax::collector {
namespace {

// Position after the end of the construct that starts at `from` and ends with `terminator`.
std::size_t skipPast(const std::string& text, std::size_t from, const char* terminator) {
    std::size_t end = text.find(terminator, from);
    if (end == std::string::npos)
        return text.size();
    return end + std::char_traits<char>::length(terminator);
}

// Position after the '>' that closes the tag starting at `from`, honouring quoted
// attribute values (which may contain '>').
std::size_t skipTag(const std::string& text, std::size_t from, bool& selfClosing) {
    char quote = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            selfClosing = i > from && text[i - 1] == '/';
            return i + 1;
        }
    }
    selfClosing = false;
    return text.size();
}

// An upper bound of the element nesting depth; it does not validate the document.
std::size_t nestingDepth(const std::string& text) {
    std::size_t depth = 0, deepest = 0;
    std::size_t i = text.find('<');
    while (i != std::string::npos && i < text.size()) {
        if (text.compare(i, 4, "<!--") == 0) {
            i = skipPast(text, i + 4, "-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            i = skipPast(text, i + 9, "]]>");
        } else if (text.compare(i, 2, "<?") == 0) {
            i = skipPast(text, i + 2, "?>");
        } else if (text.compare(i, 2, "<!") == 0 || text.compare(i, 2, "</") == 0) {
            if (text[i + 1] == '/' && depth > 0)
                --depth;
            i = skipPast(text, i + 2, ">");
        } else {
            bool selfClosing = false;
            i = skipTag(text, i + 1, selfClosing);
            if (!selfClosing && ++depth > deepest)
                deepest = depth;
        }
        i = text.find('<', i);
    }
    return deepest;
}

}  // namespace

boost::property_tree::ptree readBoundedXml(const std::string& text, int flags) {
    if (nestingDepth(text) > maxXmlNestingDepth)
        throw std::runtime_error("XML nested deeper than " + std::to_string(maxXmlNestingDepth) + " levels");
    std::istringstream in(text);
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(in, tree, flags);
    return tree;
}

}  // namespace krprax::collector
