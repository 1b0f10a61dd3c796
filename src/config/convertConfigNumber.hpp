// SPDX-License-Identifier: MIT
#pragma once

#include "config/ConfigNumberTranslator.hpp"
#include "config/ConfigValue.hpp"

#include <boost/property_tree/ptree.hpp>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace prax::detail {

// A numeric or boolean key: a scalar that does not convert is 0 (false); a list item that
// does not convert fails the whole key with the reader's bad-data error.
template <class T>
std::optional<ConfigValue> convertConfigNumber(const boost::property_tree::ptree& key, bool isList)
{
    ConfigNumberTranslator<T> translator;
    if (!isList) {
        return ConfigValue(std::in_place_type<T>, key.get_child("value").get_value<T>(T(), translator));
    }
    std::vector<T> items;
    for (const auto& child : key) {
        if (child.first == "value") {
            items.push_back(child.second.get_value<T>(translator));
        }
    }
    return ConfigValue(std::in_place_type<std::vector<T>>, std::move(items));
}

}  // namespace prax::detail
