// SPDX-License-Identifier: MIT
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <string>

namespace krprax::collector {

// Boost.PropertyTree's XML reader recurses once per nesting level; a deeply nested body
// would overflow the stack. Bodies nested deeper than this are refused before parsing.
constexpr std::size_t maxXmlNestingDepth = 256;

// Reads an XML document with Boost.PropertyTree's reader flags (none by default: white
// space and comments stay as sent) once the shared gate (prax::util::requireBoundedXml) found
// it well-formed, within the depth bound and without a document type declaration. Throws
// std::runtime_error (the gate's prax::util::RefusedXml) or the reader's error.
boost::property_tree::ptree readBoundedXml(const std::string& text, int flags = 0);

}  // namespace krprax::collector
