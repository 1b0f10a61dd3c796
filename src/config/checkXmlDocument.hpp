// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace prax::detail {

struct XmlDocumentBounds {
    std::size_t maxBytes;
    std::size_t maxDepth;  // an element at the top is one level
};

// Why the text must not reach Boost.PropertyTree's XML reader, or nothing when it may: it must
// be well-formed UTF-8 XML within the bounds and declare no document type. The reader is
// lenient and recurses once per level; expat is strict and does not, so it checks first. A
// text with no element at all (empty, white space, comments) passes: the reader gives an
// empty tree for it.
std::optional<std::string> checkXmlDocument(const std::string& text, XmlDocumentBounds bounds);

}  // namespace prax::detail
