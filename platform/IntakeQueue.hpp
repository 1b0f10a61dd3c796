// The list a DefaultMessageQueue keeps its envelopes in: many threads append, one takes.
// Appending is one allocation and one atomic exchange, never a lock, so a host thread that
// submits never waits for the draining thread or for another submitter. (An intrusive
// multi-producer single-consumer list after Dmitry Vyukov.)
#pragma once

#include "host/exchange.hpp"

#include <atomic>
#include <utility>

namespace foundation::msg_svc::exchange {

class IntakeQueue {
public:
    IntakeQueue();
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
    struct Node {
        explicit Node(EnvelopePtr envelope) : envelope(std::move(envelope)) {}
        std::atomic<Node*> next{nullptr};
        EnvelopePtr envelope;
    };

    // Appenders and the taker work on different cache lines.
    alignas(64) std::atomic<Node*> tail_;
    // The node taken last (its envelope already moved out); its successor is the oldest.
    alignas(64) Node* head_;
};

}  // namespace foundation::msg_svc::exchange
