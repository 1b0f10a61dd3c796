// SPDX-License-Identifier: MIT
#include "collector/readBoundedXml.hpp"

#include "shared/xml/requireBoundedXml.hpp"

#include <boost/property_tree/xml_parser.hpp>

#include <limits>
#include <sstream>
#include <string>

namespace krprax::collector {

boost::property_tree::ptree readBoundedXml(const std::string& text, int flags)
{
    // A request's body is bounded where it is received (HttpsSession), a stored one was one.
    prax::util::requireBoundedXml(text, {std::numeric_limits<std::size_t>::max(), maxXmlNestingDepth});
    std::istringstream in(text);
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(in, tree, flags);
    return tree;
}

}  // namespace krprax::collector
