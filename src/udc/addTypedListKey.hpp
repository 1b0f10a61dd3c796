// SPDX-License-Identifier: MIT
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <list>
#include <string>

namespace prax::detail {

// Appends <key name=".." type=".." isList="true"> with one <value> per item, in order
// (equal items all kept), and returns the new element.
boost::property_tree::ptree& addTypedListKey(boost::property_tree::ptree& parent, const std::string& name,
                                             const std::string& type, const std::list<std::string>& values);

}  // namespace prax::detail
