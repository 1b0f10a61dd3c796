// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace prax::detail {

struct XmlDocumentBounds {
    std::size_t maxBytes;
    std::size_t maxDepth;  // an element at the top is one level
};

// Why a document must not reach Boost.PropertyTree's XML reader.
class RefusedXmlDocument : public std::runtime_error {
public:
    explicit RefusedXmlDocument(const std::string& why);
};

// The document as UTF-8 for Boost.PropertyTree's XML reader, which is lenient, takes every
// byte as UTF-8 and recurses once per level; expat is strict and does not, so it reads the
// document first. Throws RefusedXmlDocument unless the text is well-formed XML within the
// bounds, in an encoding expat reads (UTF-8, UTF-16, ISO-8859-1, US-ASCII), and has no
// internal DTD subset (the only place entities can be declared; an external DTD is never
// fetched). White space before the XML declaration is allowed, as the reader allows it. The
// markup is kept as written, re-encoded, with the declaration naming UTF-8 and without the
// document type declaration. A text with no element at all (empty, white space, comments)
// gives an empty document.
std::string checkedUtf8Document(const std::string& text, XmlDocumentBounds bounds);

}  // namespace prax::detail
