// A submission costs the host thread one atomic compare-and-swap (the envelope the exchange
// built carries its own link); it never takes a lock and, as a rule, never makes a system
// call. The price is latency: a draining thread with nothing to do sleeps for at most
// `idleTick`, and a plain submission does not wake it, so an event may wait up to a quarter
// of a second before it is delivered (a sleeping drainer wakes at most 4 times a second). A
// submission is delivered at once when someone waits for it (it carries a reply slot), when
// the queue is terminated, and when a thread has made `wakeEvery` submissions, which bounds
// the backlog a burst builds. A drainer that keeps up with its submitters, taking fewer than
// `settleBatch` at a time, also sleeps after them: taking envelopes one by one as they come
// would touch the submitters' cache lines at every submission.
#include "Exchange.hpp"
#include "ReplySlot.hpp"
#include "platform/IntakeQueue.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace foundation::msg_svc::exchange {

namespace {

constexpr std::chrono::milliseconds idleTick{250};
constexpr std::uint32_t wakeEvery = 256;
constexpr std::size_t settleBatch = 32;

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

// Counted per thread rather than per queue, so submitters share no counter.
bool isWakeTurn()
{
    thread_local std::uint32_t submissions = 0;
    return ++submissions % wakeEvery == 0;
}

}  // namespace

struct DefaultMessageQueue::State {
    IntakeQueue pending;
    // What every submission reads, apart from what the drainer writes as it goes.
    alignas(64) std::atomic<bool> terminated{false};
    // Set by the drainer before it sleeps; the submitter that clears it wakes the drainer.
    // Only every `wakeEvery`-th submission and awaited ones read it.
    alignas(64) std::atomic<bool> drainerAsleep{false};
    // Awaited submissions not taken yet: a settling drainer must not sleep on one.
    std::atomic<std::size_t> awaitedPending{0};
    // Takers of `pending`: the drainer, and whoever drops what a termination left behind.
    alignas(64) std::mutex takerMutex;
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool wakeRequested = false;  // guarded by wakeMutex

    // `keepingUp`: this was the last of a small batch, so the submitters are being kept up with.
    bool takeNext(EnvelopePtr& envelope, bool& keepingUp)
    {
        const std::lock_guard lock(takerMutex);
        if (terminated.load(std::memory_order_acquire) || !pending.take(envelope)) {
            return false;
        }
        if (isAwaited(envelope)) {
            awaitedPending.fetch_sub(1, std::memory_order_relaxed);
        }
        const std::size_t batch = pending.finishedBatch();
        keepingUp = batch != 0 && batch < settleBatch;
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

    // Returns when woken, after one idle tick, or at once when a termination or an awaited
    // submission is there, or, unless `settling`, any work.
    void sleepUntilWokenOrTick(bool settling)
    {
        drainerAsleep.store(true, std::memory_order_seq_cst);
        if (terminated.load(std::memory_order_seq_cst) || awaitedPending.load(std::memory_order_seq_cst) != 0 ||
            (!settling && !nothingPending())) {
            drainerAsleep.store(false, std::memory_order_relaxed);
            return;
        }
        std::unique_lock lock(wakeMutex);
        wake.wait_for(lock, idleTick, [this] { return wakeRequested; });
        wakeRequested = false;
        drainerAsleep.store(false, std::memory_order_relaxed);
    }

    // Envelopes are released outside the lock; their waiters see a broken promise.
    std::size_t dropPending()
    {
        std::vector<EnvelopePtr> dropped;
        {
            const std::lock_guard lock(takerMutex);
            EnvelopePtr envelope;
            while (pending.take(envelope)) {
                dropped.push_back(std::move(envelope));
            }
        }
        return dropped.size();
    }
};

DefaultMessageQueue::DefaultMessageQueue(boost::weak_ptr<Exchange> exchange)
    : MessageQueue(std::move(exchange)), state_(std::make_unique<State>())
{
}

DefaultMessageQueue::~DefaultMessageQueue()
{
    countDropped(*this, state_->dropPending());
}

void DefaultMessageQueue::terminate()
{
    state_->terminated.store(true, std::memory_order_seq_cst);
    state_->wakeDrainer();
    countDropped(*this, state_->dropPending());
}

void DefaultMessageQueue::submit(const EnvelopePtr& envelope)
{
    State& state = *state_;
    if (state.terminated.load(std::memory_order_acquire)) {
        countDropped(*this, 1);
        return;
    }
    const bool awaited = isAwaited(envelope);
    if (awaited) {
        state.awaitedPending.fetch_add(1, std::memory_order_seq_cst);
    }
    state.pending.push(envelope);
    if (state.terminated.load(std::memory_order_seq_cst)) {
        // Terminated meanwhile: the drainer may be gone already, so nobody else would drop it.
        countDropped(*this, state.dropPending());
        return;
    }
    if (awaited || isWakeTurn()) {
        state.wakeDrainerIfAsleep();
    }
}

void DefaultMessageQueue::deliverMessages()
{
    State& state = *state_;
    for (;;) {
        EnvelopePtr envelope;
        bool settling = false;
        while (!settling && state.takeNext(envelope, settling)) {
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
            countDropped(*this, state.dropPending());
            return;
        }
        state.sleepUntilWokenOrTick(settling);
    }
}

}  // namespace foundation::msg_svc::exchange
