#pragma once

#include <map>
#include <string>

namespace krprax::collector {

// The request headers (names lower-cased) with the application key replaced by a mask:
// whatever shows or stores what was received must not leak it.
std::map<std::string, std::string> maskSecretHeaders(std::map<std::string, std::string> headers);

}  // namespace krprax::collector
