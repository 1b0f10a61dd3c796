/*
 * Walks a property tree depth first and writes each node as one JSON object. A single pass over a
 * node's children sorts them into two strings, attributes and nested objects, which are joined at
 * the end.
 */
#include "collector/json/ptreeToJson.hpp"

#include "collector/json/jsonEscape.hpp"

namespace krprax::collector {

std::string ptreeToJson(const std::string& name, const boost::property_tree::ptree& node) {
    std::string attributes, children;
    for (const auto& [childName, child] : node) {
        if (childName == "<xmlattr>") {
            for (const auto& [attribute, value] : child)
                attributes += (attributes.empty() ? "" : ",") + jsonEscape(attribute) + ":" + jsonEscape(value.data());
        } else {
            // XML comments that the reader kept are children too, and come out here under the
            // reserved name Boost gives them.
            children += (children.empty() ? "" : ",") + ptreeToJson(childName, child);
        }
    }
    return "{\"name\":" + jsonEscape(name) + ",\"text\":" + jsonEscape(node.data()) + ",\"attributes\":{" +
           attributes + "},\"children\":[" + children + "]}";
}

}  // namespace krprax::collector
