// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

namespace krprax::collector {

// Misbehaviour an endpoint can be told to show, for tests of the client side.
enum class Fault {
    None,
    RefuseConnections,  // close right after accept (and close on a request to the endpoint)
    Status,             // answer the given status
    Delay,              // answer normally after the given delay
    Hold,               // read the request, never answer until cleared or stopped
    CloseMidResponse,   // send the headers and part of the body, then close
    Redirect301,        // answer 301 pointing elsewhere
};

struct FaultSetting {
    Fault fault = Fault::None;
    int status = 500;
    std::chrono::milliseconds delay{};
};

}  // namespace krprax::collector
