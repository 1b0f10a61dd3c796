// SPDX-License-Identifier: MIT
#include "udc/addTypedListKey.hpp"

namespace prax::detail {

// Builds the element inside parent; an empty list gives a key with its three attributes and no
// value child.
boost::property_tree::ptree& addTypedListKey(boost::property_tree::ptree& parent, const std::string& name,
                                             const std::string& type, const std::list<std::string>& values)
{
    auto& key = parent.add("key", "");
    key.put("<xmlattr>.name", name);
    key.put("<xmlattr>.type", type);
    key.put("<xmlattr>.isList", true);
    for (const auto& value : values) {
        // With put, each pass would overwrite the same child, leaving only the last item.
        key.add("value", value);
    }
    return key;
}

}  // namespace prax::detail
