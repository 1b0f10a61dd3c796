// SPDX-License-Identifier: MIT
#include "config/checkedUtf8Document.hpp"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

namespace prax::detail {
namespace {

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

struct Walk {
    Walk(XML_Parser parser, std::size_t maxDepth) : parser(parser), maxDepth(maxDepth) {}

    XML_Parser parser;
    std::size_t maxDepth;
    std::size_t depth = 0;
    bool sawElement = false;
    std::optional<std::string> refusal;
    std::string utf8;

    void stop(std::string why)
    {
        refusal = std::move(why);
        XML_StopParser(parser, XML_FALSE);
    }
};

// Everything no other handler takes, as written but in UTF-8: text, references, comments,
// processing instructions, CDATA markers, and the tags the element handlers hand over.
void XMLCALL onMarkup(void* data, const XML_Char* text, int length)
{
    static_cast<Walk*>(data)->utf8.append(text, static_cast<std::size_t>(length));
}

void XMLCALL onStart(void* data, const XML_Char*, const XML_Char**)
{
    auto& walk = *static_cast<Walk*>(data);
    walk.sawElement = true;
    if (++walk.depth > walk.maxDepth) {
        walk.stop("nested deeper than " + std::to_string(walk.maxDepth) + " levels");
        return;
    }
    XML_DefaultCurrent(walk.parser);
}

void XMLCALL onEnd(void* data, const XML_Char*)
{
    auto& walk = *static_cast<Walk*>(data);
    --walk.depth;
    XML_DefaultCurrent(walk.parser);
}

// The bytes are UTF-8 now: a declaration still naming another encoding would misstate them.
void XMLCALL onXmlDeclaration(void* data, const XML_Char* version, const XML_Char*, int standalone)
{
    auto& walk = *static_cast<Walk*>(data);
    if (version == nullptr) {
        return;  // a text declaration of an external entity, which is never read
    }
    walk.utf8 += "<?xml version=\"";
    walk.utf8 += version;
    walk.utf8 += "\" encoding=\"UTF-8\"";
    if (standalone != -1) {
        walk.utf8 += standalone == 1 ? " standalone=\"yes\"" : " standalone=\"no\"";
    }
    walk.utf8 += "?>";
}

// Entities can only be declared inside an internal subset: refusing it refuses them all. A
// document type with only an external id stays out of the UTF-8 document; the reader skips
// it in any case.
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int hasInternalSubset)
{
    if (hasInternalSubset != 0) {
        static_cast<Walk*>(data)->stop("it has an internal DTD subset");
    }
}

// Boost's reader skips white space before the XML declaration; expat, which must find the
// declaration first, does not. Returns the length of a byte order mark and of the white
// space after it, in the code units the first bytes show (UTF-16 either way round, or bytes).
std::pair<std::size_t, std::size_t> leadingWhiteSpace(std::string_view text)
{
    const auto isWhiteSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t mark = 0;
    std::size_t unit = 1;
    std::size_t low = 0;  // where the character byte lies in a unit
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        mark = 3;
    } else if (text.substr(0, 2) == "\xFF\xFE" || (text.size() >= 2 && text[0] != '\0' && text[1] == '\0')) {
        mark = text[0] == '\xFF' ? 2 : 0;
        unit = 2;
    } else if (text.substr(0, 2) == "\xFE\xFF" || (text.size() >= 2 && text[0] == '\0')) {
        mark = text[0] == '\xFE' ? 2 : 0;
        unit = 2;
        low = 1;
    }
    std::size_t at = mark;
    while (at + unit <= text.size() && isWhiteSpace(text[at + low]) && (unit == 1 || text[at + 1 - low] == '\0')) {
        at += unit;
    }
    return {mark, at - mark};
}

}  // namespace

RefusedXmlDocument::RefusedXmlDocument(const std::string& why)
    : std::runtime_error("configuration document refused: " + why)
{
}

std::string checkedUtf8Document(const std::string& text, XmlDocumentBounds bounds)
{
    if (text.size() > bounds.maxBytes || text.size() > static_cast<std::size_t>(INT_MAX)) {
        throw RefusedXmlDocument("larger than " + std::to_string(bounds.maxBytes) + " bytes");
    }
    // No encoding forced: the byte order mark, the first bytes or the declaration tell expat.
    const Parser parser(XML_ParserCreate(nullptr));
    if (!parser) {
        throw std::bad_alloc();
    }
    Walk walk(parser.get(), bounds.maxDepth);
    XML_SetUserData(parser.get(), &walk);
    XML_SetDefaultHandler(parser.get(), &onMarkup);
    XML_SetElementHandler(parser.get(), &onStart, &onEnd);
    XML_SetXmlDeclHandler(parser.get(), &onXmlDeclaration);
    XML_SetStartDoctypeDeclHandler(parser.get(), &onDoctype);
    const auto [mark, blank] = leadingWhiteSpace(text);
    const std::string_view rest = std::string_view(text).substr(mark + blank);
    const bool parsed = XML_Parse(parser.get(), text.data(), static_cast<int>(mark), XML_FALSE) == XML_STATUS_OK &&
                        XML_Parse(parser.get(), rest.data(), static_cast<int>(rest.size()), XML_TRUE) == XML_STATUS_OK;
    if (parsed) {
        return std::move(walk.utf8);
    }
    if (walk.refusal) {
        throw RefusedXmlDocument(*walk.refusal);
    }
    const XML_Error error = XML_GetErrorCode(parser.get());
    if (error == XML_ERROR_NO_ELEMENTS && !walk.sawElement) {
        return std::string();
    }
    // Lines as the server wrote them, the blank ones taken off the front included.
    const std::string_view blanks = std::string_view(text).substr(mark, blank);
    const auto line =
        XML_GetCurrentLineNumber(parser.get()) + static_cast<XML_Size>(std::count(blanks.begin(), blanks.end(), '\n'));
    throw RefusedXmlDocument(std::string("not well-formed XML: ") + XML_ErrorString(error) + " at line " +
                             std::to_string(line) + ", column " +
                             std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1));
}

}  // namespace prax::detail
