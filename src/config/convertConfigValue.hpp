// SPDX-License-Identifier: MIT
#pragma once

#include "config/ConfigValue.hpp"

#include <boost/property_tree/ptree.hpp>

#include <optional>
#include <string>

namespace prax::detail {

// Converts a key of the named type (matched exactly) through the type table. A name not in
// the table raises the table's std::out_of_range; no value means nothing is to be written.
std::optional<ConfigValue> convertConfigValue(const std::string& typeName, const boost::property_tree::ptree& key,
                                              bool isList);

}  // namespace prax::detail
