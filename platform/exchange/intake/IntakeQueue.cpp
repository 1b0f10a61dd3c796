// SPDX-License-Identifier: MIT
#include "platform/exchange/intake/IntakeQueue.hpp"

#include <thread>
#include <utility>

namespace foundation::msg_svc::exchange {

namespace {

// The link of an append not finished yet: on the stack, not yet linked to what was below it.
IntakeQueue::Link* const unlinked = reinterpret_cast<IntakeQueue::Link*>(alignof(IntakeQueue::Link));

// The envelope this thread is routing and the link it carries (IntakeQueue::CarriedLink).
struct Carried {
    const Envelope* envelope = nullptr;
    IntakeQueue::Link* link = nullptr;
};
thread_local Carried carried;

}  // namespace

IntakeQueue::CarriedLink::CarriedLink(const Envelope& envelope, Link& link) noexcept
    : outerEnvelope_(carried.envelope), outerLink_(carried.link)
{
    carried = Carried{&envelope, &link};
}

IntakeQueue::CarriedLink::~CarriedLink()
{
    carried = Carried{outerEnvelope_, outerLink_};
}

IntakeQueue::~IntakeQueue()
{
    EnvelopePtr released;
    while (take(released)) {
        released.reset();
    }
}

void IntakeQueue::push(const EnvelopePtr& envelope)
{
    Link* link = envelope && envelope.get() == carried.envelope ? carried.link : nullptr;
    if (link == nullptr || link->claimed.exchange(true, std::memory_order_relaxed)) {
        link = new Link();
        link->ownedByQueue = true;
    }
    link->envelope = envelope;
    link->next.store(unlinked, std::memory_order_relaxed);
    // An exchange, not a compare-and-swap loop: under contention the loop's read of the top
    // and its retries take the shared line several times per append. Sequentially
    // consistent: the drainer's "asleep, and nothing queued?" check and a submitter's
    // "queued, is the drainer asleep?" check must not both miss each other (docs/intake.md).
    Link* const below = pushed_.exchange(link, std::memory_order_seq_cst);
    link->next.store(below, std::memory_order_release);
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
            Link* next = link->next.load(std::memory_order_acquire);
            // Its appender is between its two instructions; only a preemption keeps it there.
            while (next == unlinked) {
                std::this_thread::yield();
                next = link->next.load(std::memory_order_acquire);
            }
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
