// SPDX-License-Identifier: MIT
#pragma once

#include "collector/server/HttpTypes.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace krprax::collector {

// What a session does with one request it has read.
struct Reply {
    enum class Kind {
        Respond,           // send `response` after `delay`
        Close,             // close the connection without answering
        Hold,              // answer with `response` only once `holdWhile` turns false
        CloseMidResponse,  // send the headers and half of `response`'s body, then close
        Stream,            // send `response`'s header, then every frame `openStream` hands over
        Pull,              // send `response`'s header, then each part `nextPart` gives, then close
        Later,             // call `later`, and carry out the reply it hands back
    };
    using Frame = std::shared_ptr<const std::string>;
    using Finish = std::function<void(Reply)>;
    Kind kind = Kind::Respond;
    HttpResponse response;
    std::chrono::milliseconds delay{};
    std::function<bool()> holdWhile;
    // Stream: called once with the session's frame sink (callable from any thread); frames
    // flow while the session keeps the returned handle, that is until the connection ends.
    // A reader whose frames waiting to be written pass the session's bound is dropped, and
    // `dropped` called.
    std::function<std::shared_ptr<const void>(std::function<void(Frame)>)> openStream;
    std::function<void()> dropped;
    // Pull: called on the session's strand once the part before is written, with what takes
    // the next part (callable once, from any thread); nothing ends the answer. Whatever it
    // throws, or hands over as an exception, cuts the answer short.
    using TakePart = std::function<void(std::optional<std::string> part, std::exception_ptr failure)>;
    std::function<void(TakePart)> nextPart;
    // Later: called on the session's strand with what takes the reply (callable once, from
    // any thread); the connection reads nothing more until then.
    std::function<void(Finish)> later;
};

}  // namespace krprax::collector
