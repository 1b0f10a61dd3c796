// SPDX-License-Identifier: MIT
// The list a DefaultMessageQueue keeps its envelopes in: many threads append, one takes.
// Appending is one atomic exchange of the top, then a store to the appender's own link,
// never a lock or a retry, so a host thread that submits never waits for the draining
// thread. An envelope built by the exchange carries its own link, so appending it
// allocates nothing; any other envelope gets a link of its own. Appenders push onto a
// stack; the taker takes the whole stack at once and reverses it, so it reads the shared
// top once per batch instead of working next to the appenders one envelope at a time. A
// link it meets between an appender's two steps it waits for, yielding: only an appender
// preempted right there makes it wait, and only until that thread runs again.
#pragma once

#include <krprax/host/exchange.hpp>

#include <atomic>

namespace foundation::msg_svc::exchange {

class IntakeQueue {
public:
    // A place where a queue links an envelope; the exchange's envelopes carry one in their
    // own allocation (LinkedEnvelope).
    struct Link {
        // Claimed by the first queue that links the envelope; a second one allocates a link.
        std::atomic<bool> claimed{false};
        std::atomic<Link*> next{nullptr};
        // The queue's reference to the envelope while it is queued.
        EnvelopePtr envelope;
        // A link of the queue's own, not part of an envelope: deleted once taken.
        bool ownedByQueue = false;
    };

    // While it lives, an append of `envelope` on this thread uses `link`: the exchange
    // routing its own envelope says so around the queue's submit, which sees only the host's
    // envelope type. Any other envelope gets a link of the queue's own.
    class CarriedLink {
    public:
        CarriedLink(const Envelope& envelope, Link& link) noexcept;
        ~CarriedLink();
        CarriedLink(const CarriedLink&) = delete;
        CarriedLink& operator=(const CarriedLink&) = delete;

    private:
        const Envelope* outerEnvelope_;
        Link* outerLink_;
    };

    IntakeQueue() noexcept = default;
    // Releases whatever is still queued.
    ~IntakeQueue();
    IntakeQueue(const IntakeQueue&) = delete;
    IntakeQueue& operator=(const IntakeQueue&) = delete;

    // Any thread. Appends after everything this thread appended before.
    void push(const EnvelopePtr& envelope);

    // One taker at a time (the caller serialises them).
    bool empty() const;
    bool take(EnvelopePtr& envelope);

private:
    // Appended and not taken yet, newest first.
    alignas(64) std::atomic<Link*> pushed_{nullptr};
    // Taken from `pushed_`, oldest first: the taker's alone.
    alignas(64) Link* ready_ = nullptr;
};

}  // namespace foundation::msg_svc::exchange
