// SPDX-License-Identifier: MIT
#include "config/checkedUtf8Document.hpp"

#include <expat.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/locale/utf.hpp>

#include <algorithm>
#include <climits>
#include <iterator>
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
    Walk(XML_Parser parser, std::size_t maxDepth, bool reEncoded)
        : parser(parser), maxDepth(maxDepth), reEncoded(reEncoded)
    {
    }

    XML_Parser parser;
    std::size_t maxDepth;
    bool reEncoded;  // the document is not in the bytes the server sent
    std::size_t depth = 0;
    bool sawElement = false;
    std::optional<std::string> refusal;
    std::string declaredEncoding;
    std::string utf8;

    void stop(std::string why)
    {
        refusal = std::move(why);
        XML_StopParser(parser, XML_FALSE);
    }
};

// Everything no other handler takes, as written (in UTF-8 once re-encoded): text, references,
// comments, processing instructions, CDATA markers, and the tags the element handlers hand over.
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

// UTF-8 bytes keep their declaration, whatever encoding it names, as the reader ignores it;
// re-encoded ones get one that names UTF-8, as another name would misstate them.
void XMLCALL onXmlDeclaration(void* data, const XML_Char* version, const XML_Char* encoding, int standalone)
{
    auto& walk = *static_cast<Walk*>(data);
    if (version == nullptr) {
        return;  // a text declaration of an external entity, which is never read
    }
    walk.declaredEncoding = encoding != nullptr ? encoding : "";
    if (!walk.reEncoded) {
        XML_DefaultCurrent(walk.parser);
        return;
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
// document type with only an external id stays out of the document handed on: the reader
// skips it in any case, but ends it at the first ">", even one inside its quoted ids.
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int hasInternalSubset)
{
    if (hasInternalSubset != 0) {
        static_cast<Walk*>(data)->stop("it has an internal DTD subset");
    }
}

enum class Units { bytes, utf16LittleEnd, utf16BigEnd };

struct Opening {
    Units units = Units::bytes;
    std::size_t mark = 0;   // bytes of a byte order mark
    std::size_t blank = 0;  // bytes of the white space after it
};

// Boost's reader skips white space before the XML declaration; expat, which must find the
// declaration first, does not. The byte order mark, or a zero byte in the first two, shows
// UTF-16 either way round; anything else is read as bytes.
Opening leadingWhiteSpace(std::string_view text)
{
    const auto isWhiteSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    Opening opening;
    std::size_t unit = 1;
    std::size_t low = 0;  // where the character byte lies in a unit
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        opening.mark = 3;
    } else if (text.substr(0, 2) == "\xFF\xFE" || (text.size() >= 2 && text[0] != '\0' && text[1] == '\0')) {
        opening = {Units::utf16LittleEnd, text[0] == '\xFF' ? std::size_t{2} : 0, 0};
        unit = 2;
    } else if (text.substr(0, 2) == "\xFE\xFF" || (text.size() >= 2 && text[0] == '\0')) {
        opening = {Units::utf16BigEnd, text[0] == '\xFE' ? std::size_t{2} : 0, 0};
        unit = 2;
        low = 1;
    }
    std::size_t at = opening.mark;
    while (at + unit <= text.size() && isWhiteSpace(text[at + low]) && (unit == 1 || text[at + 1 - low] == '\0')) {
        at += unit;
    }
    opening.blank = at - opening.mark;
    return opening;
}

struct Position {
    std::size_t line;
    std::size_t column;
};

// Expat takes a lead surrogate with whatever unit follows it as a pair; such a text is no
// UTF-16, as bytes that are no UTF-8 are none. Where the first unpaired surrogate lies.
std::optional<Position> unpairedSurrogate(std::string_view text, const Opening& opening)
{
    const bool littleEnd = opening.units == Units::utf16LittleEnd;
    const auto unitAt = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(text[at]);
        const auto second = static_cast<unsigned char>(text[at + 1]);
        return littleEnd ? first | second << 8 : first << 8 | second;
    };
    const auto isLead = [](unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    const auto isTrail = [](unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    Position position{1, 1};
    for (std::size_t at = opening.mark; at + 1 < text.size(); at += 2) {
        const unsigned unit = unitAt(at);
        if (isLead(unit) && at + 3 < text.size() && isTrail(unitAt(at + 2))) {
            at += 2;
        } else if (isLead(unit) || isTrail(unit)) {
            return position;
        }
        position = unit == '\n' ? Position{position.line + 1, 1} : Position{position.line, position.column + 1};
    }
    return std::nullopt;
}

bool isUtf8(const std::string& text)
{
    using Utf8 = boost::locale::utf::utf_traits<char>;
    for (auto at = text.begin(); at != text.end();) {
        if (!boost::locale::utf::is_valid_codepoint(Utf8::decode(at, text.end()))) {
            return false;
        }
    }
    return true;
}

// The names of ISO-8859-1 (expat's own and the registered aliases), as an XML declaration
// may spell them.
bool namesLatin1(const std::string& encoding)
{
    static const char* const names[] = {"ISO-8859-1", "ISO_8859-1", "ISO_8859-1:1987", "latin1",     "l1",
                                        "iso-ir-100", "IBM819",     "CP819",           "csISOLatin1"};
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* name) { return boost::algorithm::iequals(encoding, name); });
}

struct Reading {
    bool parsed = false;
    Walk walk;
    XML_Error error = XML_ERROR_NONE;
    Position position{1, 1};
};

// One reading of the text by expat, in the encoding given whatever the declaration names.
Reading readAs(const std::string& text, const Opening& opening, const char* encoding, std::size_t maxDepth)
{
    const Parser parser(XML_ParserCreate(encoding));
    if (!parser) {
        throw std::bad_alloc();
    }
    Reading reading{false, Walk(parser.get(), maxDepth, std::string_view(encoding) != "UTF-8")};
    Walk& walk = reading.walk;
    XML_SetUserData(parser.get(), &walk);
    XML_SetDefaultHandler(parser.get(), &onMarkup);
    XML_SetElementHandler(parser.get(), &onStart, &onEnd);
    XML_SetXmlDeclHandler(parser.get(), &onXmlDeclaration);
    XML_SetStartDoctypeDeclHandler(parser.get(), &onDoctype);
    const std::string_view rest = std::string_view(text).substr(opening.mark + opening.blank);
    reading.parsed = XML_Parse(parser.get(), text.data(), static_cast<int>(opening.mark), XML_FALSE) == XML_STATUS_OK &&
                     XML_Parse(parser.get(), rest.data(), static_cast<int>(rest.size()), XML_TRUE) == XML_STATUS_OK;
    if (!reading.parsed) {
        reading.error = XML_GetErrorCode(parser.get());
        // Lines as the server wrote them, the blank ones taken off the front included.
        const std::string_view blanks = std::string_view(text).substr(opening.mark, opening.blank);
        reading.position = {XML_GetCurrentLineNumber(parser.get()) +
                                static_cast<std::size_t>(std::count(blanks.begin(), blanks.end(), '\n')),
                            XML_GetCurrentColumnNumber(parser.get()) + 1};
    }
    walk.parser = nullptr;
    return reading;
}

RefusedXmlDocument notWellFormed(const char* what, Position position)
{
    return RefusedXmlDocument(std::string("not well-formed XML: ") + what + " at line " +
                              std::to_string(position.line) + ", column " + std::to_string(position.column));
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
    const Opening opening = leadingWhiteSpace(text);
    if (opening.units != Units::bytes) {
        if (const auto unpaired = unpairedSurrogate(text, opening)) {
            throw notWellFormed(XML_ErrorString(XML_ERROR_INVALID_TOKEN), *unpaired);
        }
    }
    const char* const encoding = opening.units == Units::utf16LittleEnd ? "UTF-16LE"
                                 : opening.units == Units::utf16BigEnd  ? "UTF-16BE"
                                                                        : "UTF-8";
    Reading reading = readAs(text, opening, encoding, bounds.maxDepth);
    // Bytes that are no UTF-8 under a declaration that names Latin-1 are Latin-1.
    if (!reading.parsed && !reading.walk.refusal && opening.units == Units::bytes &&
        namesLatin1(reading.walk.declaredEncoding) && !isUtf8(text)) {
        reading = readAs(text, opening, "ISO-8859-1", bounds.maxDepth);
    }
    if (reading.parsed) {
        return std::move(reading.walk.utf8);
    }
    if (reading.walk.refusal) {
        throw RefusedXmlDocument(*reading.walk.refusal);
    }
    if (reading.error == XML_ERROR_NO_ELEMENTS && !reading.walk.sawElement) {
        return std::string();
    }
    throw notWellFormed(XML_ErrorString(reading.error), reading.position);
}

}  // namespace prax::detail
