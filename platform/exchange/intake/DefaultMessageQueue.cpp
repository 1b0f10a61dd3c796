// SPDX-License-Identifier: MIT
// A submission costs the host thread one atomic exchange (the envelope the exchange
// built carries its own link) and one read of a flag the drainer writes only when it goes
// to sleep or wakes; it never takes a lock, and makes a system call only to wake a drainer
// that is asleep. A drainer with nothing to do blocks without a time-out, so an idle queue
// costs no wake-ups at all. After each batch it first lingers for `linger`, awake: what is
// submitted meanwhile is taken as the next batch without a wake, so events that come a few
// at a time do not each pay for one. An event therefore waits at most `linger` (plus the
// handling of what was queued before it) while the drainer is awake, and is taken at once
// when it wakes a sleeping one. An awaited submission (one that carries a reply slot) and a
// termination cut the linger short.
#include "platform/exchange/ReplySlot.hpp"
#include "platform/exchange/intake/Exchange.hpp"
#include "platform/exchange/intake/IntakeQueue.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace foundation::msg_svc::exchange {

namespace {

constexpr std::chrono::milliseconds linger{5};

void countDropped(const MessageQueue& queue, std::size_t count)
{
    if (count == 0) {
        return;
    }
    if (const auto exchange = queue.exchange().lock()) {
        exchange->countDropped(count);
    }
}

bool isAwaited(const EnvelopePtr& envelope)
{
    return envelope && envelope->routingData().replySlot;
}

}  // namespace

struct DefaultMessageQueue::State {
    IntakeQueue pending;
    // What every submission reads, apart from what the drainer writes as it takes: written
    // once, and when the drainer goes to sleep or wakes.
    alignas(64) std::atomic<bool> terminated{false};
    // Set by the drainer before it sleeps; the submitter that clears it wakes the drainer.
    std::atomic<bool> drainerAsleep{false};
    // Takers of `pending`: the drainer, and whoever drops what a termination left behind.
    alignas(64) std::mutex takerMutex;
    std::uint64_t taken = 0;  // guarded by takerMutex
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool wakeRequested = false;  // guarded by wakeMutex

    bool takeNext(EnvelopePtr& envelope)
    {
        const std::lock_guard lock(takerMutex);
        if (terminated.load(std::memory_order_acquire) || !pending.take(envelope)) {
            return false;
        }
        ++taken;
        return true;
    }

    bool nothingPending()
    {
        const std::lock_guard lock(takerMutex);
        return pending.empty();
    }

    void wakeDrainer()
    {
        {
            const std::lock_guard lock(wakeMutex);
            wakeRequested = true;
        }
        wake.notify_all();
    }

    void wakeDrainerIfAsleep()
    {
        if (drainerAsleep.load(std::memory_order_seq_cst) && drainerAsleep.exchange(false, std::memory_order_seq_cst)) {
            wakeDrainer();
        }
    }

    // Awake, so submitters do not wake it; returns early for a termination or an awaited one.
    void lingerAfterBatch()
    {
        std::unique_lock lock(wakeMutex);
        wake.wait_for(lock, linger, [this] { return wakeRequested; });
        wakeRequested = false;
    }

    // Blocks without a time-out until a submission or the termination wakes it.
    void sleepUntilWoken()
    {
        drainerAsleep.store(true, std::memory_order_seq_cst);
        // Sequentially consistent, like the submitter's append and its read of the flag:
        // either this sees the envelope, or the submitter sees the drainer asleep.
        if (terminated.load(std::memory_order_seq_cst) || !nothingPending()) {
            drainerAsleep.store(false, std::memory_order_relaxed);
            return;
        }
        std::unique_lock lock(wakeMutex);
        wake.wait(lock, [this] { return wakeRequested; });
        wakeRequested = false;
        drainerAsleep.store(false, std::memory_order_relaxed);
    }

    // Counted under the lock, so that whoever takes it next has seen the count of the
    // drop before; the envelopes are released outside it, their waiters see a broken promise.
    void dropPending(const MessageQueue& queue)
    {
        std::vector<EnvelopePtr> dropped;
        {
            const std::lock_guard lock(takerMutex);
            EnvelopePtr envelope;
            while (pending.take(envelope)) {
                dropped.push_back(std::move(envelope));
            }
            countDropped(queue, dropped.size());
        }
    }
};

DefaultMessageQueue::DefaultMessageQueue(boost::weak_ptr<Exchange> exchange)
    : MessageQueue(std::move(exchange)), state_(std::make_unique<State>())
{
}

DefaultMessageQueue::~DefaultMessageQueue()
{
    state_->dropPending(*this);
}

void DefaultMessageQueue::terminate()
{
    state_->terminated.store(true, std::memory_order_seq_cst);
    state_->wakeDrainer();
    state_->dropPending(*this);
}

void DefaultMessageQueue::submit(const EnvelopePtr& envelope)
{
    State& state = *state_;
    if (state.terminated.load(std::memory_order_acquire)) {
        countDropped(*this, 1);
        return;
    }
    state.pending.push(envelope);
    if (state.terminated.load(std::memory_order_seq_cst)) {
        // Terminated meanwhile: the drainer may be gone already, so nobody else would drop it.
        state.dropPending(*this);
        return;
    }
    if (isAwaited(envelope)) {
        // Someone waits: not even a lingering drainer may keep it waiting.
        state.wakeDrainer();
    } else {
        state.wakeDrainerIfAsleep();
    }
}

std::uint64_t DefaultMessageQueue::takenMessages() const
{
    const std::lock_guard lock(state_->takerMutex);
    return state_->taken;
}

void DefaultMessageQueue::deliverMessages()
{
    State& state = *state_;
    for (;;) {
        EnvelopePtr envelope;
        while (state.takeNext(envelope)) {
            try {
                deliver(envelope);
            } catch (...) {
                // A failing delivery answers its waiter with the failure; the drain goes on.
                if (isAwaited(envelope)) {
                    envelope->routingData().replySlot->fail(boost::current_exception());
                }
            }
            envelope.reset();
        }
        if (state.terminated.load(std::memory_order_acquire)) {
            state.dropPending(*this);
            return;
        }
        state.lingerAfterBatch();
        if (state.nothingPending()) {
            state.sleepUntilWoken();
        }
    }
}

}  // namespace foundation::msg_svc::exchange
