// SPDX-License-Identifier: MIT
#pragma once

#include "config/ConfigValue.hpp"

#include <boost/property_tree/ptree.hpp>

#include <optional>

namespace prax::detail {

// A "string" key: its value text (or every item's) as UTF-16.
std::optional<ConfigValue> convertConfigString(const boost::property_tree::ptree& key, bool isList);

}  // namespace prax::detail
