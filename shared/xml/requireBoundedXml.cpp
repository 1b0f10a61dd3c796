// SPDX-License-Identifier: MIT
#include "shared/xml/requireBoundedXml.hpp"

#include <string>

namespace prax::util {

void requireBoundedXml(std::string_view text, const XmlBounds& bounds)
{
    // The other XmlText fields keep their defaults: read as UTF-8, nothing skipped, no copy of the
    // document written out.
    const XmlCheck check = checkXmlDocument({text}, bounds);
    if (check.outcome == XmlCheck::Outcome::wellFormed || check.outcome == XmlCheck::Outcome::noElement) {
        return;
    }
    // Expat counts lines from 1, so 0 means no parsing took place.
    if (check.line == 0) {
        throw RefusedXml(check.why);
    }
    throw RefusedXml(check.why + " (line " + std::to_string(check.line) + ", column " + std::to_string(check.column) +
                     ")");
}

}  // namespace prax::util
