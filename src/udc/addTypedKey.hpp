// SPDX-License-Identifier: MIT
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace prax::detail {

// Appends <key name=".." type=".."><value>true|false</value></key>, even when parent
// already holds a key of that name, and returns the new element.
boost::property_tree::ptree& addTypedKey(boost::property_tree::ptree& parent, const std::string& name,
                                         const std::string& type, bool value);

}  // namespace prax::detail
