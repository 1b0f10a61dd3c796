// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace prax::util {

// What a document may be to reach Boost.PropertyTree's XML reader, which is lenient, takes
// every byte as it is and recurses once per nesting level: each caller states its own bounds.
struct XmlBounds {
    std::size_t maxBytes;
    std::size_t maxDepth;  // an element at the top is one level
    // Whether a document type declaration that names an external id only passes: it is never
    // fetched, and the document kept leaves it out. One with an internal subset, the only place
    // entities can be declared, never passes.
    bool externalDocumentType = false;
};

// The bytes expat reads, as it reads them.
struct XmlText {
    std::string_view bytes;
    // How the bytes are read, whatever the XML declaration names: "UTF-8", "UTF-16LE",
    // "UTF-16BE" or "ISO-8859-1".
    const char* encoding = "UTF-8";
    // Bytes left unread: the white space before the XML declaration that Boost's reader skips
    // and expat, which must find the declaration first, does not. Lines still count them.
    std::size_t blankAt = 0;
    std::size_t blankBytes = 0;
    // Whether the check writes out the document as it read it (XmlCheck::document).
    bool keepDocument = false;
};

struct XmlCheck {
    enum class Outcome {
        wellFormed,
        noElement,  // empty, white space, comments: Boost's reader gives an empty tree
        refused,    // beyond a bound, or a document type declaration it may not have
        notWellFormed,
    };
    Outcome outcome = Outcome::wellFormed;
    std::string why;  // refused: which bound or declaration; not well-formed: expat's description
    // Where the reading stopped unless well-formed, in the lines of the bytes; 0 for a text
    // refused unread.
    std::size_t line = 0;
    std::size_t column = 0;
    std::string declaredEncoding;  // as the XML declaration names it; empty without one
    // With XmlText::keepDocument and well-formed: the document in UTF-8, everything as written
    // but a document type declaration; an XML declaration of bytes read in another encoding
    // names UTF-8 instead.
    std::string document;
};

// Expat, strict and without recursion, reads the text whole and checks it against the bounds.
XmlCheck checkXmlDocument(const XmlText& text, const XmlBounds& bounds);

}  // namespace prax::util
