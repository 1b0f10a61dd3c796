#include "platform/IntakeQueue.hpp"

#include <thread>
#include <utility>

namespace foundation::msg_svc::exchange {

IntakeQueue::IntakeQueue() : tail_(new Node(nullptr)), head_(tail_.load(std::memory_order_relaxed)) {}

IntakeQueue::~IntakeQueue()
{
    EnvelopePtr released;
    while (take(released)) {
        released.reset();
    }
    delete head_;
}

void IntakeQueue::push(const EnvelopePtr& envelope)
{
    Node* const node = new Node(envelope);
    // Sequentially consistent: the drainer's "asleep, and nothing queued?" check and a
    // submitter's "queued, is the drainer asleep?" check must not both miss each other.
    Node* const previous = tail_.exchange(node, std::memory_order_seq_cst);
    previous->next.store(node, std::memory_order_release);
}

bool IntakeQueue::empty() const
{
    return tail_.load(std::memory_order_seq_cst) == head_;
}

bool IntakeQueue::take(EnvelopePtr& envelope)
{
    Node* next = head_->next.load(std::memory_order_acquire);
    if (next == nullptr) {
        if (empty()) {
            return false;
        }
        // An appender has swapped the tail but not linked its node yet.
        while ((next = head_->next.load(std::memory_order_acquire)) == nullptr) {
            std::this_thread::yield();
        }
    }
    envelope = std::move(next->envelope);
    delete head_;
    head_ = next;
    return true;
}

}  // namespace foundation::msg_svc::exchange
