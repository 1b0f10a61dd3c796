#include "collector/store/RequestLog.hpp"

#include <utility>

namespace krprax::collector {

void RequestLog::addConnection() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++connections_;
}

void RequestLog::addRequest(const ReceivedRequest& request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    changed_.notify_all();
}

void RequestLog::addEvent(const ReceivedEvent& event) {
    std::vector<EventObserver> observers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        observers = eventObservers_;
    }
    changed_.notify_all();
    for (const auto& observer : observers)
        observer(event);
}

void RequestLog::addConfigRequest(const ReceivedRequest& request) {
    std::vector<RequestObserver> observers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        configRequests_.push_back(request);
        observers = configObservers_;
    }
    changed_.notify_all();
    for (const auto& observer : observers)
        observer(request);
}

std::vector<ReceivedEvent> RequestLog::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<ReceivedRequest> RequestLog::configRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return configRequests_;
}

std::vector<ReceivedRequest> RequestLog::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::size_t RequestLog::connectionsAccepted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

template <typename Container>
bool RequestLog::waitForSize(const Container& container, std::size_t count,
                             std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return container.size() >= count; });
}

bool RequestLog::waitForEvents(std::size_t count, std::chrono::milliseconds timeout) const {
    return waitForSize(events_, count, timeout);
}

bool RequestLog::waitForConfigRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    return waitForSize(configRequests_, count, timeout);
}

bool RequestLog::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    return waitForSize(requests_, count, timeout);
}

void RequestLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    configRequests_.clear();
    requests_.clear();
    connections_ = 0;
}

void RequestLog::onEvent(EventObserver observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    eventObservers_.push_back(std::move(observer));
}

void RequestLog::onConfigRequest(RequestObserver observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    configObservers_.push_back(std::move(observer));
}

}  // namespace krprax::collector
