// SPDX-License-Identifier: MIT
#pragma once

#include "collector/server/HttpTypes.hpp"
#include "collector/server/Reply.hpp"

#include <functional>
#include <string>

namespace krprax::collector {

// What the HTTPS server asks of the application behind it. Called on the server's threads,
// for different connections at once.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // Called for every accepted connection; false closes it at once.
    virtual bool acceptConnection() = 0;
    // Whether a connection may read its next request now; if not, `resume` is called (from
    // any thread, once) when it may: requests wait in their clients, not in memory.
    virtual bool mayRead(std::function<void()> resume) = 0;
    virtual Reply handle(const HttpRequest& request) = 0;
    // The reply to a request refused with `status` before its body was read (`header` has
    // none); its connection is closed after it.
    virtual Reply refusedUnread(const HttpRequest& header, int status, const std::string& reason) = 0;
};

}  // namespace krprax::collector
