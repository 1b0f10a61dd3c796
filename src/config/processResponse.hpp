// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <iosfwd>

namespace prax::detail {

// Bounds of a configuration document, checked before it is parsed: the body comes from the
// network and the XML reader recurses once per nesting level. Real documents are a few
// kilobytes and a handful of levels deep.
constexpr std::size_t maxConfigurationBytes = std::size_t{1024} * 1024;
constexpr std::size_t maxConfigurationDepth = 64;

// The configuration service's answer: a 200 body is read as XML and written into the
// settings; any other status is only logged. A body beyond the bounds, not well-formed or
// with an internal DTD subset is refused whole with a RefusedXmlDocument, before anything is
// written. Settings errors are thrown.
void processResponse(int status, std::istream& body);

}  // namespace prax::detail
