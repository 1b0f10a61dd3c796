// SPDX-License-Identifier: MIT
#include "udc/addTypedKey.hpp"

namespace prax::detail {

// Builds the element in place inside parent, so the returned reference is good only while parent
// keeps that child.
boost::property_tree::ptree& addTypedKey(boost::property_tree::ptree& parent, const std::string& name,
                                         const std::string& type, bool value)
{
    auto& key = parent.add("key", "");
    key.put("<xmlattr>.name", name);
    key.put("<xmlattr>.type", type);
    key.add("value", value);
    return key;
}

}  // namespace prax::detail
