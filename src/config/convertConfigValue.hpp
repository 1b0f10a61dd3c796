// SPDX-License-Identifier: MIT
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace prax::detail {

// One converted configuration value: each type of the configuration document, scalar then
// list. Dates travel as their text in the two string alternatives. The alternative decides
// how the value is logged and stored, so the order is part of the format.
using ConfigValue =
    std::variant<std::int8_t, std::vector<std::int8_t>, std::int16_t, std::vector<std::int16_t>, std::int32_t,
                 std::vector<std::int32_t>, std::int64_t, std::vector<std::int64_t>, std::uint8_t,
                 std::vector<std::uint8_t>, std::uint16_t, std::vector<std::uint16_t>, std::uint32_t,
                 std::vector<std::uint32_t>, std::uint64_t, std::vector<std::uint64_t>, float, std::vector<float>,
                 double, std::vector<double>, bool, std::vector<bool>, std::u16string, std::vector<std::u16string>>;

// Converts a key of the named type (matched exactly) through the type table. A name not in
// the table raises the table's std::out_of_range; no value means nothing is to be written.
std::optional<ConfigValue> convertConfigValue(const std::string& typeName, const boost::property_tree::ptree& key,
                                              bool isList);

}  // namespace prax::detail
