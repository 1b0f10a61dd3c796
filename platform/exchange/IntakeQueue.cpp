// SPDX-License-Identifier: MIT
#include "platform/exchange/IntakeQueue.hpp"

#include <utility>

namespace foundation::msg_svc::exchange {

IntakeQueue::~IntakeQueue()
{
    EnvelopePtr released;
    while (take(released)) {
        released.reset();
    }
}

void IntakeQueue::push(const EnvelopePtr& envelope)
{
    Link* link = envelope ? envelope->queueLink() : nullptr;
    if (link == nullptr || link->claimed.exchange(true, std::memory_order_relaxed)) {
        link = new Link();
        link->ownedByQueue = true;
    }
    link->envelope = envelope;
    Link* top = pushed_.load(std::memory_order_relaxed);
    do {
        link->next.store(top, std::memory_order_relaxed);
        // Sequentially consistent: the drainer's "asleep, and nothing queued?" check and a
        // submitter's "queued, is the drainer asleep?" check must not both miss each other.
    } while (!pushed_.compare_exchange_weak(top, link, std::memory_order_seq_cst, std::memory_order_relaxed));
}

bool IntakeQueue::empty() const
{
    return ready_ == nullptr && pushed_.load(std::memory_order_seq_cst) == nullptr;
}

bool IntakeQueue::take(EnvelopePtr& envelope)
{
    if (ready_ == nullptr) {
        // The whole stack at once, reversed into the order it was pushed in.
        Link* link = pushed_.exchange(nullptr, std::memory_order_acquire);
        if (link == nullptr) {
            return false;
        }
        while (link != nullptr) {
            Link* const next = link->next.load(std::memory_order_relaxed);
            link->next.store(ready_, std::memory_order_relaxed);
            ready_ = link;
            link = next;
        }
    }
    Link* const link = ready_;
    ready_ = link->next.load(std::memory_order_relaxed);
    EnvelopePtr taken = std::move(link->envelope);
    if (link->ownedByQueue) {
        delete link;
    }
    envelope = std::move(taken);
    return true;
}

}  // namespace foundation::msg_svc::exchange
