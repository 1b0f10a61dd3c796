// SPDX-License-Identifier: MIT
#include "config/checkedUtf8Document.hpp"

#include "shared/xml/checkXmlDocument.hpp"

#include <expat.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/locale/utf.hpp>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

namespace prax::detail {
namespace {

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

// One reading of the text by expat, in the encoding given whatever the declaration names.
util::XmlCheck readAs(const std::string& text, const Opening& opening, const char* encoding, XmlDocumentBounds bounds)
{
    return util::checkXmlDocument({text, encoding, opening.mark, opening.blank, true},
                                  {bounds.maxBytes, bounds.maxDepth, true});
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
    using Outcome = util::XmlCheck::Outcome;
    // Before any scan of the text; the check refuses it too.
    if (text.size() > bounds.maxBytes) {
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
    util::XmlCheck reading = readAs(text, opening, encoding, bounds);
    // Bytes that are no UTF-8 under a declaration that names Latin-1 are Latin-1.
    if ((reading.outcome == Outcome::notWellFormed || reading.outcome == Outcome::noElement) &&
        opening.units == Units::bytes && namesLatin1(reading.declaredEncoding) && !isUtf8(text)) {
        reading = readAs(text, opening, "ISO-8859-1", bounds);
    }
    switch (reading.outcome) {
    case Outcome::wellFormed: return std::move(reading.document);
    case Outcome::noElement: return std::string();
    case Outcome::refused: throw RefusedXmlDocument(reading.why);
    case Outcome::notWellFormed: break;
    }
    throw notWellFormed(reading.why.c_str(), {reading.line, reading.column});
}

}  // namespace prax::detail
