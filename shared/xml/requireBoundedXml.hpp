// SPDX-License-Identifier: MIT
#pragma once

#include "shared/xml/checkXmlDocument.hpp"

#include <stdexcept>
#include <string_view>

namespace prax::util {

// Why a text must not reach Boost's XML reader: the first fault, with its line and column.
class RefusedXml : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The gate in front of Boost's XML reader for bytes handed to it as they came (UTF-8,
// whatever the declaration names, as the reader takes them too): throws RefusedXml unless
// checkXmlDocument finds them well-formed within the bounds. A text without any element
// passes, as the reader gives it an empty tree.
void requireBoundedXml(std::string_view text, const XmlBounds& bounds);

}  // namespace prax::util
