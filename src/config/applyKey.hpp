#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace prax::detail {

// Converts one typed key and writes it at prefix + its name, level "user". Throws on a key
// without type or name, an unknown type, a missing scalar value or a list item that does
// not convert.
void applyKey(const boost::property_tree::ptree& keyNode, const std::string& prefix);

}  // namespace prax::detail
