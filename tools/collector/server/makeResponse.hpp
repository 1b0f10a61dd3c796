// SPDX-License-Identifier: MIT
#pragma once

#include "collector/server/HttpTypes.hpp"

#include <string>

namespace krprax::collector {

// A complete response to `request` (same HTTP version and keep-alive choice).
HttpResponse makeResponse(const HttpRequest& request, int status, std::string body,
                          const char* contentType = "text/plain");

}  // namespace krprax::collector
