// SPDX-License-Identifier: MIT
#include "shared/xml/checkXmlDocument.hpp"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace prax::util {
namespace {

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

struct Walk {
    XML_Parser parser;
    const XmlBounds& bounds;
    bool keepDocument;
    bool reEncoded;  // the bytes are not read as UTF-8
    XmlCheck& check;
    std::size_t depth = 0;
    bool sawElement = false;
    bool refused = false;

    void refuse(std::string why)
    {
        refused = true;
        check.why = std::move(why);
        XML_StopParser(parser, XML_FALSE);
    }
};

// Everything no other handler takes, as written (in UTF-8 once re-encoded): text, references,
// comments, processing instructions, CDATA markers, and the tags the element handlers hand over.
void XMLCALL onMarkup(void* data, const XML_Char* text, int length)
{
    static_cast<Walk*>(data)->check.document.append(text, static_cast<std::size_t>(length));
}

void XMLCALL onStart(void* data, const XML_Char*, const XML_Char**)
{
    auto& walk = *static_cast<Walk*>(data);
    walk.sawElement = true;
    if (++walk.depth > walk.bounds.maxDepth) {
        walk.refuse("nested deeper than " + std::to_string(walk.bounds.maxDepth) + " levels");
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

// Bytes read as UTF-8 keep their declaration, whatever encoding it names, as the reader
// ignores it; re-encoded ones get one that names UTF-8, as another name would misstate them.
void XMLCALL onXmlDeclaration(void* data, const XML_Char* version, const XML_Char* encoding, int standalone)
{
    auto& walk = *static_cast<Walk*>(data);
    if (version == nullptr) {
        return;  // a text declaration of an external entity, which is never read
    }
    walk.check.declaredEncoding = encoding != nullptr ? encoding : "";
    if (!walk.keepDocument) {
        return;
    }
    if (!walk.reEncoded) {
        XML_DefaultCurrent(walk.parser);
        return;
    }
    std::string& document = walk.check.document;
    document += "<?xml version=\"";
    document += version;
    document += "\" encoding=\"UTF-8\"";
    if (standalone != -1) {
        document += standalone == 1 ? " standalone=\"yes\"" : " standalone=\"no\"";
    }
    document += "?>";
}

// A document type with only an external id stays out of the document kept: the reader skips
// it in any case, but ends it at the first ">", even one inside its quoted ids.
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int hasInternalSubset)
{
    auto& walk = *static_cast<Walk*>(data);
    if (!walk.bounds.externalDocumentType) {
        walk.refuse("it has a document type declaration");
    } else if (hasInternalSubset != 0) {
        walk.refuse("it has an internal DTD subset");
    }
}

// Expat takes an int length; longer bytes go in slices.
bool parse(XML_Parser parser, std::string_view bytes, bool last)
{
    constexpr std::size_t slice = std::size_t{1} << 20;
    do {
        const std::string_view piece = bytes.substr(0, slice);
        bytes.remove_prefix(piece.size());
        const bool final = last && bytes.empty();
        if (XML_Parse(parser, piece.data(), static_cast<int>(piece.size()), final ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            return false;
        }
    } while (!bytes.empty());
    return true;
}

}  // namespace

XmlCheck checkXmlDocument(const XmlText& text, const XmlBounds& bounds)
{
    XmlCheck check;
    if (text.bytes.size() > bounds.maxBytes) {
        check.outcome = XmlCheck::Outcome::refused;
        check.why = "larger than " + std::to_string(bounds.maxBytes) + " bytes";
        return check;
    }
    const Parser parser(XML_ParserCreate(text.encoding));
    if (!parser) {
        throw std::bad_alloc();
    }
    Walk walk{parser.get(), bounds, text.keepDocument, std::string_view(text.encoding) != "UTF-8", check};
    XML_SetUserData(parser.get(), &walk);
    if (text.keepDocument) {
        XML_SetDefaultHandler(parser.get(), &onMarkup);  // else XML_DefaultCurrent does nothing
    }
    XML_SetXmlDeclHandler(parser.get(), &onXmlDeclaration);
    XML_SetElementHandler(parser.get(), &onStart, &onEnd);
    XML_SetStartDoctypeDeclHandler(parser.get(), &onDoctype);
    const std::string_view blanks = text.bytes.substr(text.blankAt, text.blankBytes);
    const std::string_view rest = text.bytes.substr(text.blankAt + blanks.size());
    if (parse(parser.get(), text.bytes.substr(0, text.blankAt), false) && parse(parser.get(), rest, true)) {
        return check;
    }
    // Lines as the bytes hold them, the blank ones left unread included.
    check.line = XML_GetCurrentLineNumber(parser.get()) +
                 static_cast<std::size_t>(std::count(blanks.begin(), blanks.end(), '\n'));
    check.column = XML_GetCurrentColumnNumber(parser.get()) + 1;
    check.document.clear();
    if (walk.refused) {
        check.outcome = XmlCheck::Outcome::refused;
    } else if (XML_GetErrorCode(parser.get()) == XML_ERROR_NO_ELEMENTS && !walk.sawElement) {
        check.outcome = XmlCheck::Outcome::noElement;
    } else {
        check.outcome = XmlCheck::Outcome::notWellFormed;
        check.why = XML_ErrorString(XML_GetErrorCode(parser.get()));
    }
    return check;
}

}  // namespace prax::util
