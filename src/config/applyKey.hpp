// SPDX-License-Identifier: MIT
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <string>

namespace prax::detail {

// Real settings paths have a handful of parts.
constexpr std::size_t maxSettingPathParts = 32;

// Converts one typed key and writes it at prefix + its name, level "user". A path of more
// than maxSettingPathParts parts, or a path or value text that XML cannot carry, is logged
// and not written. Throws on a key without type or name, an unknown type, a missing scalar
// value or a list item that does not convert.
void applyKey(const boost::property_tree::ptree& keyNode, const std::string& prefix);

}  // namespace prax::detail
