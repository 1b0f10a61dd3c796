/*
 * Replaces the value of the `x-kr-authentication` header, if present, in a copy of the map.
 */
#include "collector/server/maskSecretHeaders.hpp"

namespace krprax::collector {

std::map<std::string, std::string> maskSecretHeaders(std::map<std::string, std::string> headers) {
    auto secret = headers.find("x-kr-authentication");
    if (secret != headers.end())
        secret->second = "********";
    return headers;
}

}  // namespace krprax::collector
