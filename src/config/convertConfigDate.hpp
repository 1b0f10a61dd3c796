// SPDX-License-Identifier: MIT
#pragma once

#include "config/ConfigValue.hpp"

#include <boost/property_tree/ptree.hpp>

#include <optional>

namespace prax::detail {

// A "date" key, kept as its UTF-16 text. A scalar that is not a valid date gives no value
// (nothing is written); invalid list items are left out.
std::optional<ConfigValue> convertConfigDate(const boost::property_tree::ptree& key, bool isList);

}  // namespace prax::detail
