// SPDX-License-Identifier: MIT
#pragma once

#include "collector/server/HttpTypes.hpp"
#include "collector/server/Reply.hpp"

#include <string>

namespace krprax::collector {

// What the HTTPS server asks of the application behind it. Called on the server's thread.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // Called for every accepted connection; false closes it at once.
    virtual bool acceptConnection() = 0;
    virtual Reply handle(const HttpRequest& request) = 0;
    // A request answered with `status` before its body was read (`header` has none).
    virtual void refusedUnread(const HttpRequest& header, int status, const std::string& reason) = 0;
};

}  // namespace krprax::collector
