/*
 * Writes a string map as a JSON object, with names and values both escaped by jsonEscape.
 */
#include "collector/json/stringMapToJson.hpp"

#include "collector/json/jsonEscape.hpp"

namespace krprax::collector {

std::string stringMapToJson(const std::map<std::string, std::string>& entries) {
    std::string json = "{";
    for (const auto& [name, value] : entries) {
        // A size above 1 means an entry already follows the opening brace, so a comma is due; an
        // empty map gives {}.
        if (json.size() > 1)
            json += ',';
        json += jsonEscape(name) + ":" + jsonEscape(value);
    }
    return json + "}";
}

}  // namespace krprax::collector
