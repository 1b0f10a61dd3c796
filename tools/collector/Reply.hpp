#pragma once

#include "collector/HttpTypes.hpp"

#include <chrono>
#include <functional>

namespace krprax::collector {

// What a session does with one request it has read.
struct Reply {
    enum class Kind {
        Respond,           // send `response` after `delay`
        Close,             // close the connection without answering
        Hold,              // answer with `response` only once `holdWhile` turns false
        CloseMidResponse,  // send the headers and half of `response`'s body, then close
    };
    Kind kind = Kind::Respond;
    HttpResponse response;
    std::chrono::milliseconds delay{};
    std::function<bool()> holdWhile;
};

}  // namespace krprax::collector
