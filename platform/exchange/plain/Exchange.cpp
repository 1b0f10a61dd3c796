// SPDX-License-Identifier: MIT
#include "platform/exchange/plain/Exchange.hpp"

#include <boost/make_shared.hpp>

#include <stdexcept>
#include <utility>

namespace foundation::msg_svc::exchange {

Exchange::Exchange(std::string name) : name_(std::move(name)) {}

std::string Exchange::exchangeName() const
{
    return name_;
}

void Exchange::registerQueue(const std::string& name, const boost::shared_ptr<MessageQueue>& queue)
{
    if (!queue) {
        throw std::invalid_argument("registerQueue: no queue given for \"" + name + "\"");
    }
    const std::lock_guard lock(queuesMutex_);
    // emplace leaves an existing entry as it was, so a refused registration does not disturb the
    // queue that holds the name.
    if (!queues_.emplace(name, queue).second) {
        throw std::invalid_argument("registerQueue: a queue is already registered as \"" + name + "\"");
    }
}

void Exchange::unregisterQueue(const std::string& name)
{
    boost::shared_ptr<MessageQueue> queue;
    {
        const std::lock_guard lock(queuesMutex_);
        const auto found = queues_.find(name);
        // An unknown name is ignored, so unregistering twice does nothing the second time.
        if (found == queues_.end()) {
            return;
        }
        // Moved out before the erase, so the queue stays alive until terminate has returned.
        queue = std::move(found->second);
        queues_.erase(found);
    }
    // Outside the lock: the queue may be terminated from its own delivering thread.
    queue->terminate();
}

void Exchange::submit(const MessagePtr& message, const Address& address)
{
    route(address, boost::make_shared<const Envelope>(message, RoutingData{}));
}

std::uint64_t Exchange::droppedMessages() const
{
    return dropped_.load(std::memory_order_relaxed);
}

void Exchange::route(const Address& destination, const EnvelopePtr& envelope)
{
    // Stays null for another exchange's name as well as for an unknown queue, so both end as one
    // drop. The copied pointer keeps the queue alive if unregisterQueue removes it between the
    // lookup and the submit.
    boost::shared_ptr<MessageQueue> queue;
    if (destination.exchangeName() == name_) {
        const std::lock_guard lock(queuesMutex_);
        const auto found = queues_.find(destination.queueName());
        if (found != queues_.end()) {
            queue = found->second;
        }
    }
    if (queue) {
        queue->submit(envelope);
    } else {
        countDropped(1);
    }
}

void Exchange::countDropped(std::uint64_t count) noexcept
{
    // Relaxed order is enough, because the count publishes no other data.
    dropped_.fetch_add(count, std::memory_order_relaxed);
}

}  // namespace foundation::msg_svc::exchange
