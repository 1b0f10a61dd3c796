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
// byte as it is and recurses once per level; expat is strict and does not, so it reads the
// document first. Throws RefusedXmlDocument unless the text is well-formed XML within the
// bounds and has no internal DTD subset (the only place entities can be declared; an
// external DTD is never fetched). Bytes are read as UTF-8 whatever encoding the declaration
// names, and handed on as they came; only a text that is no UTF-8 at all is re-encoded, with
// the declaration then naming UTF-8: UTF-16 (a byte order mark, or a zero byte in the first
// two), or bytes that are no UTF-8 under a declaration naming ISO-8859-1. White space before
// the XML declaration is allowed, as the reader allows it; it, a byte order mark and a
// document type declaration are left out. A text with no element at all (empty, white
// space, comments) gives an empty document.
std::string checkedUtf8Document(const std::string& text, XmlDocumentBounds bounds);

}  // namespace prax::detail
