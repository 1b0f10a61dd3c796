// SPDX-License-Identifier: MIT
#include "config/convertConfigString.hpp"

#include "host/i18n.hpp"

#include <string>
#include <utility>
#include <vector>

namespace prax::detail {

// Turns the value text of a key into UTF-16, as one string or as a list, without checking its
// content.
std::optional<ConfigValue> convertConfigString(const boost::property_tree::ptree& key, bool isList)
{
    if (!isList) {
        // Throws when the key has no "value" child.
        return ConfigValue(std::in_place_type<std::u16string>, fl::i18n::to_ustring(key.get_child("value").data()));
    }
    std::vector<std::u16string> items;
    for (const auto& child : key) {
        // Skips the attributes node; a list without items gives an empty vector, not an absent
        // value.
        if (child.first == "value") {
            items.push_back(fl::i18n::to_ustring(child.second.data()));
        }
    }
    return ConfigValue(std::in_place_type<std::vector<std::u16string>>, std::move(items));
}

}  // namespace prax::detail
