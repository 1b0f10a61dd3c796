#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace krprax::collector {

// An XML document read by Boost.PropertyTree as JSON the web page can walk:
// {"name", "text", "attributes": {...}, "children": [...]}, children in document order,
// attributes taken out of their "<xmlattr>" child. Recursion is bounded by the reader's
// nesting limit.
std::string ptreeToJson(const std::string& name, const boost::property_tree::ptree& node);

}  // namespace krprax::collector
