#pragma once

#include "collector/records/ReceivedEvent.hpp"
#include "collector/records/ReceivedRequest.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace krprax::collector {

// Everything the collector has seen, readable from any thread; observers run on the
// recording thread, outside the lock.
class RequestLog {
public:
    using EventObserver = std::function<void(const ReceivedEvent&)>;
    using RequestObserver = std::function<void(const ReceivedRequest&)>;

    void addConnection();
    void addRequest(const ReceivedRequest& request);
    void addEvent(const ReceivedEvent& event);
    void addConfigRequest(const ReceivedRequest& request);

    std::vector<ReceivedEvent> events() const;
    std::vector<ReceivedRequest> configRequests() const;
    std::vector<ReceivedRequest> requests() const;
    std::size_t connectionsAccepted() const;

    bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitForConfigRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    void clear();

    void onEvent(EventObserver observer);
    void onConfigRequest(RequestObserver observer);

private:
    template <typename Container>
    bool waitForSize(const Container& container, std::size_t count, std::chrono::milliseconds timeout) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ReceivedEvent> events_;
    std::vector<ReceivedRequest> configRequests_;
    std::vector<ReceivedRequest> requests_;
    std::size_t connections_ = 0;
    std::vector<EventObserver> eventObservers_;
    std::vector<RequestObserver> configObservers_;
};

}  // namespace krprax::collector
