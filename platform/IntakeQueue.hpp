// The list a DefaultMessageQueue keeps its envelopes in: many threads append, one takes.
// Appending is one atomic exchange, never a lock, so a host thread that submits never
// waits for the draining thread or for another submitter. An envelope built by the
// exchange carries its own link, so appending it allocates nothing; any other envelope
// gets a link of its own. (An intrusive multi-producer single-consumer list after Dmitry
// Vyukov, with a stub link so the last envelope can be taken out.)
#pragma once

#include "host/exchange.hpp"

#include <atomic>

namespace foundation::msg_svc::exchange {

struct Envelope::QueueLink {
    // Claimed by the first queue that links the envelope; a second one allocates a link.
    std::atomic<bool> claimed{false};
    std::atomic<QueueLink*> next{nullptr};
    // The queue's reference to the envelope while it is queued.
    EnvelopePtr envelope;
    // A link of the queue's own, not part of an envelope: deleted once taken.
    bool ownedByQueue = false;
};

class IntakeQueue {
public:
    IntakeQueue() noexcept;
    // Releases whatever is still queued.
    ~IntakeQueue();
    IntakeQueue(const IntakeQueue&) = delete;
    IntakeQueue& operator=(const IntakeQueue&) = delete;

    // Any thread. Appends after everything this thread appended before.
    void push(const EnvelopePtr& envelope);

    // One taker at a time (the caller serialises them).
    // False when nothing is queued. An append that has begun counts as queued: take()
    // then waits the few instructions until it is linked.
    bool empty() const;
    bool take(EnvelopePtr& envelope);

private:
    using Link = Envelope::QueueLink;

    void append(Link& link);
    static Link* awaitNext(const Link& link);

    // Appenders and the taker work on different cache lines.
    alignas(64) std::atomic<Link*> tail_;
    // The oldest link not taken yet, or the stub.
    alignas(64) Link* head_;
    Link stub_;
};

}  // namespace foundation::msg_svc::exchange
