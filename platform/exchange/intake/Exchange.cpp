// SPDX-License-Identifier: MIT
#include "platform/exchange/intake/Exchange.hpp"
#include "platform/exchange/intake/LinkedEnvelope.hpp"
#include "platform/exchange/intake/SubmitSection.hpp"

#include <mutex>
#include <stdexcept>
#include <utility>

namespace foundation::msg_svc::exchange {

namespace {

// Drawn from one counter, so a lookup remembered for a destroyed exchange never matches a
// new one at the same address.
std::uint64_t nextGeneration()
{
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

struct RememberedLookup {
    const Exchange* exchange = nullptr;
    std::uint64_t generation = 0;
    std::string queueName;
    MessageQueue* queue = nullptr;
};

RememberedLookup& rememberedLookup()
{
    thread_local RememberedLookup lookup;
    return lookup;
}

}  // namespace

Exchange::Exchange(std::string name) : name_(std::move(name)), generation_(nextGeneration()) {}

std::string Exchange::exchangeName() const
{
    return name_;
}

void Exchange::registerQueue(const std::string& name, const boost::shared_ptr<MessageQueue>& queue)
{
    if (!queue) {
        throw std::invalid_argument("registerQueue: no queue given for \"" + name + "\"");
    }
    const std::unique_lock lock(queuesMutex_);
    if (!queues_.emplace(name, queue).second) {
        throw std::invalid_argument("registerQueue: a queue is already registered as \"" + name + "\"");
    }
}

void Exchange::unregisterQueue(const std::string& name)
{
    boost::shared_ptr<MessageQueue> queue;
    {
        const std::unique_lock lock(queuesMutex_);
        const auto found = queues_.find(name);
        if (found == queues_.end()) {
            return;
        }
        queue = std::move(found->second);
        queues_.erase(found);
        generation_.store(nextGeneration(), std::memory_order_seq_cst);
    }
    // Outside the lock: the queue may be terminated from its own delivering thread.
    queue->terminate();
    // A thread may still be submitting to it through a remembered lookup.
    SubmitSection::retire(std::move(queue));
}

void Exchange::submit(const MessagePtr& message, const Address& address)
{
    route(address, LinkedEnvelope::make(message, RoutingData{}));
}

std::uint64_t Exchange::droppedMessages() const
{
    return dropped_.load(std::memory_order_relaxed);
}

void Exchange::route(const Address& destination, const EnvelopePtr& envelope)
{
    const SubmitSection section;
    if (MessageQueue* const queue = find(destination)) {
        const IntakeQueue::CarriedLink carried(*envelope, static_cast<const LinkedEnvelope&>(*envelope).link());
        queue->submit(envelope);
    } else {
        countDropped(1);
    }
}

void Exchange::countDropped(std::uint64_t count) noexcept
{
    dropped_.fetch_add(count, std::memory_order_relaxed);
}

MessageQueue* Exchange::find(const Address& destination) const
{
    if (destination.exchangeName() != name_) {
        return nullptr;
    }
    RememberedLookup& remembered = rememberedLookup();
    // Sequentially consistent, after the section's entry: either this sees the generation an
    // unregistration left, or the unregistration waits for the section to end.
    if (remembered.exchange == this && remembered.generation == generation_.load(std::memory_order_seq_cst) &&
        remembered.queueName == destination.queueName()) {
        return remembered.queue;
    }
    const std::shared_lock lock(queuesMutex_);
    const auto found = queues_.find(destination.queueName());
    if (found == queues_.end()) {
        return nullptr;
    }
    remembered.exchange = nullptr;
    remembered.queueName = destination.queueName();
    remembered.exchange = this;
    remembered.generation = generation_.load(std::memory_order_relaxed);
    remembered.queue = found->second.get();
    return remembered.queue;
}

}  // namespace foundation::msg_svc::exchange
