// SPDX-License-Identifier: MIT
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace prax::detail {

// Writes every key of one settings level and of the levels inside it, in document order;
// a named level adds "<name>." to the path of everything inside it. The first failing key
// ends the walk: keys before it stay written. A key the writer refuses is skipped.
void applyConfiguration(const boost::property_tree::ptree& node, const std::string& prefix);

}  // namespace prax::detail
