// SPDX-License-Identifier: MIT
#include "config/applyConfiguration.hpp"

#include "config/applyKey.hpp"

namespace prax::detail {

// Walks the parsed tree depth first and passes each key to applyKey with the dotted path of the
// levels around it.
void applyConfiguration(const boost::property_tree::ptree& node, const std::string& prefix)
{
    std::string path = prefix + node.get<std::string>("<xmlattr>.name", "");
    // The document root has neither name nor prefix, so its path stays empty and gets no leading
    // dot; prefix "a." with name "b" gives "a.b.".
    if (!path.empty()) {
        path += ".";
    }
    for (const auto& child : node) {
        if (child.first == "key") {
            applyKey(child.second, path);
        } else if (child.first == "settings") {
            applyConfiguration(child.second, path);
        }
    }
}

}  // namespace prax::detail
