// The deepest element nesting of an XML text, found without parsing it: Boost's XML reader
// recurses once per level and overflows the stack on a deep enough file.
#pragma once

#include <cstddef>
#include <string>

namespace krprax::platform {
// Comments, processing instructions, CDATA and quoted attribute values do not count.
std::size_t xmlNestingDepth(const std::string& text);
}
