// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace krprax::collector {

// Fans server-sent-event frames out to every open stream connection. Usable from any
// thread; a sink runs on the publishing thread and must only hand the frame on.
class EventStream {
public:
    // Every sink gets the same frame, so a frame is in memory once however many read it.
    using Frame = std::shared_ptr<const std::string>;
    using Sink = std::function<void(Frame frame)>;
    // Frames reach the sink for as long as the returned handle lives.
    using Subscription = std::shared_ptr<const Sink>;

    Subscription subscribe(Sink sink);
    // Hands every sink the frame `make` gives; with no sink open, `make` is not called, so
    // what no reader sees costs nothing to format.
    void publish(const std::function<Frame()>& make);

    // One frame of the text/event-stream format; `data` must hold no line break.
    static Frame frame(const std::string& event, const std::string& data);

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<const Sink>> sinks_;
};

}  // namespace krprax::collector
