#include "Exchange.hpp"
#include "ReplySlot.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace foundation::msg_svc::exchange {

struct DefaultMessageQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<EnvelopePtr> pending;
    // Written under the mutex; also read without it between two deliveries.
    std::atomic<bool> terminated{false};
    // True while the draining thread waits for work: only then does a submission notify.
    bool drainerWaiting = false;
};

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

DefaultMessageQueue::DefaultMessageQueue(boost::weak_ptr<Exchange> exchange)
    : MessageQueue(std::move(exchange)), state_(std::make_unique<State>())
{
}

DefaultMessageQueue::~DefaultMessageQueue() = default;

void DefaultMessageQueue::terminate()
{
    std::deque<EnvelopePtr> dropped;
    {
        const std::lock_guard lock(state_->mutex);
        state_->terminated.store(true, std::memory_order_release);
        dropped.swap(state_->pending);
    }
    state_->wake.notify_all();
    countDropped(*this, dropped.size());
    // The dropped envelopes are released here, outside the lock; their waiters see a broken promise.
}

void DefaultMessageQueue::submit(const EnvelopePtr& envelope)
{
    bool accepted = false;
    bool wakeDrainer = false;
    {
        const std::lock_guard lock(state_->mutex);
        if (!state_->terminated.load(std::memory_order_relaxed)) {
            state_->pending.push_back(envelope);
            accepted = true;
            wakeDrainer = std::exchange(state_->drainerWaiting, false);
        }
    }
    if (!accepted) {
        countDropped(*this, 1);
    } else if (wakeDrainer) {
        state_->wake.notify_one();
    }
}

void DefaultMessageQueue::deliverMessages()
{
    std::deque<EnvelopePtr> batch;
    for (;;) {
        {
            std::unique_lock lock(state_->mutex);
            while (state_->pending.empty() && !state_->terminated.load(std::memory_order_relaxed)) {
                state_->drainerWaiting = true;
                state_->wake.wait(lock);
            }
            if (state_->terminated.load(std::memory_order_relaxed)) {
                return;
            }
            // Take everything queued at once so producers meet the lock less often.
            batch.swap(state_->pending);
        }
        while (!batch.empty()) {
            if (state_->terminated.load(std::memory_order_acquire)) {
                countDropped(*this, batch.size());
                batch.clear();
                return;
            }
            const EnvelopePtr envelope = std::move(batch.front());
            batch.pop_front();
            try {
                deliver(envelope);
            } catch (...) {
                // A failing delivery answers its waiter with the failure; the drain goes on.
                if (envelope && envelope->routingData().replySlot) {
                    envelope->routingData().replySlot->fail(boost::current_exception());
                }
            }
        }
    }
}

}  // namespace foundation::msg_svc::exchange
