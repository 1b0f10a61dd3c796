#pragma once

#include <map>
#include <string>

namespace krprax::collector {

// A JSON object with the map's entries, in the map's order.
std::string stringMapToJson(const std::map<std::string, std::string>& entries);

}  // namespace krprax::collector
