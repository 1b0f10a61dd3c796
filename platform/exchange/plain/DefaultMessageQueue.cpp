// SPDX-License-Identifier: MIT
// The plain queue: a deque under a mutex, and a condition variable the drainer waits on
// without a time-out while there is nothing to deliver.
#include "platform/exchange/ReplySlot.hpp"
#include "platform/exchange/plain/Exchange.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace foundation::msg_svc::exchange {

namespace {

void countDropped(const MessageQueue& queue, std::size_t count)
{
    if (count == 0) {
        return;
    }
    if (const auto exchange = queue.exchange().lock()) {
        exchange->countDropped(count);
    }
}

}  // namespace

struct DefaultMessageQueue::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<EnvelopePtr> pending;
    bool terminated = false;
    std::uint64_t taken = 0;  // guarded by mutex

    // Released outside the lock; their waiters see a broken promise.
    std::deque<EnvelopePtr> takeAll()
    {
        const std::lock_guard lock(mutex);
        return std::exchange(pending, {});
    }
};

DefaultMessageQueue::DefaultMessageQueue(boost::weak_ptr<Exchange> exchange)
    : MessageQueue(std::move(exchange)), state_(std::make_unique<State>())
{
}

DefaultMessageQueue::~DefaultMessageQueue()
{
    countDropped(*this, state_->takeAll().size());
}

void DefaultMessageQueue::terminate()
{
    {
        const std::lock_guard lock(state_->mutex);
        state_->terminated = true;
    }
    state_->changed.notify_all();
    countDropped(*this, state_->takeAll().size());
}

void DefaultMessageQueue::submit(const EnvelopePtr& envelope)
{
    {
        const std::lock_guard lock(state_->mutex);
        if (!state_->terminated) {
            state_->pending.push_back(envelope);
            state_->changed.notify_one();
            return;
        }
    }
    countDropped(*this, 1);
}

std::uint64_t DefaultMessageQueue::takenMessages() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->taken;
}

void DefaultMessageQueue::deliverMessages()
{
    State& state = *state_;
    for (;;) {
        EnvelopePtr envelope;
        {
            std::unique_lock lock(state.mutex);
            state.changed.wait(lock, [&state] { return state.terminated || !state.pending.empty(); });
            if (state.terminated) {
                break;
            }
            envelope = std::move(state.pending.front());
            state.pending.pop_front();
            ++state.taken;
        }
        try {
            deliver(envelope);
        } catch (...) {
            // A failing delivery answers its waiter with the failure; the drain goes on.
            if (envelope && envelope->routingData().replySlot) {
                envelope->routingData().replySlot->fail(boost::current_exception());
            }
        }
    }
    countDropped(*this, state.takeAll().size());
}

}  // namespace foundation::msg_svc::exchange
