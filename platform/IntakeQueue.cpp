#include "platform/IntakeQueue.hpp"

#include <thread>
#include <utility>

namespace foundation::msg_svc::exchange {

IntakeQueue::IntakeQueue() noexcept : tail_(&stub_), head_(&stub_) {}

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
    append(*link);
}

void IntakeQueue::append(Link& link)
{
    link.next.store(nullptr, std::memory_order_relaxed);
    // Sequentially consistent: the drainer's "asleep, and nothing queued?" check and a
    // submitter's "queued, is the drainer asleep?" check must not both miss each other.
    Link* const previous = tail_.exchange(&link, std::memory_order_seq_cst);
    previous->next.store(&link, std::memory_order_release);
}

bool IntakeQueue::empty() const
{
    return head_ == &stub_ && tail_.load(std::memory_order_seq_cst) == &stub_;
}

IntakeQueue::Link* IntakeQueue::awaitNext(const Link& link)
{
    // An appender has swapped the tail but not linked its link yet.
    Link* next;
    while ((next = link.next.load(std::memory_order_acquire)) == nullptr) {
        std::this_thread::yield();
    }
    return next;
}

bool IntakeQueue::take(EnvelopePtr& envelope)
{
    Link* head = head_;
    if (head == &stub_) {
        // The tail, which every append writes, is read only when the list looks empty.
        head = stub_.next.load(std::memory_order_acquire);
        if (head == nullptr) {
            if (empty()) {
                return false;
            }
            head = awaitNext(stub_);
        }
        head_ = head;
    }
    Link* next = head->next.load(std::memory_order_acquire);
    if (next == nullptr) {
        if (tail_.load(std::memory_order_seq_cst) == head) {
            // The last link: put the stub behind it, so the list never points at a taken one.
            append(stub_);
        }
        next = awaitNext(*head);
    }
    head_ = next;
    EnvelopePtr taken = std::move(head->envelope);
    if (head->ownedByQueue) {
        delete head;
    }
    envelope = std::move(taken);
    return true;
}

}  // namespace foundation::msg_svc::exchange
