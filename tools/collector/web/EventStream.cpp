// SPDX-License-Identifier: MIT
#include "collector/web/EventStream.hpp"

#include <algorithm>
#include <utility>

namespace krprax::collector {

// Keeps only weak references to the sinks, so a reader leaves by dropping its handle, and publish
// sweeps out what has expired. Frames are made and delivered with the mutex released, on the
// publishing thread.
EventStream::Subscription EventStream::subscribe(Sink sink)
{
    auto subscription = std::make_shared<const Sink>(std::move(sink));
    std::lock_guard<std::mutex> lock(mutex_);
    sinks_.push_back(subscription);
    return subscription;
}

void EventStream::publish(const std::function<Frame()>& make)
{
    // These strong references keep each sink alive through its call; one whose handle is dropped
    // meanwhile may still get this frame.
    std::vector<Subscription> live;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sinks_.erase(std::remove_if(sinks_.begin(), sinks_.end(), [](const auto& weak) { return weak.expired(); }),
                     sinks_.end());
        for (const auto& weak : sinks_)
            if (auto sink = weak.lock())
                live.push_back(std::move(sink));
    }
    if (live.empty())
        return;
    const Frame frame = make();
    for (const auto& sink : live)
        (*sink)(frame);
}

EventStream::Frame EventStream::frame(const std::string& event, const std::string& data)
{
    return std::make_shared<const std::string>("event: " + event + "\ndata: " + data + "\n\n");
}

}  // namespace krprax::collector
