// SPDX-License-Identifier: MIT
// The envelope the exchange builds: it carries the link a queue appends it with, so one
// allocation holds the envelope, its control block and its place in the queue. That
// allocation is a recycled block: it goes back to the submitting thread once delivered.
#pragma once

#include "platform/exchange/intake/IntakeQueue.hpp"
#include "shared/recycling/makeRecycled.hpp"
#include <krprax/host/exchange.hpp>

#include <utility>

namespace foundation::msg_svc::exchange {

class LinkedEnvelope final : public Envelope {
public:
    LinkedEnvelope(MessagePtr message, RoutingData routing) : Envelope(std::move(message), std::move(routing)) {}

    static EnvelopePtr make(MessagePtr message, RoutingData routing)
    {
        // One envelope per submission: one larger than a block would take the heap's path
        // for every submission, freed by the worker into the submitting thread's arena.
        static_assert(prax::util::fitsRecycledBlock<LinkedEnvelope>, "an envelope fits a recycled block");
        return prax::util::makeRecycled<LinkedEnvelope>(prax::util::ReleaseHere{}, std::move(message),
                                                        std::move(routing));
    }

    // Mutable: a queued envelope is const, its link is the queue's.
    IntakeQueue::Link& link() const noexcept { return link_; }

private:
    mutable IntakeQueue::Link link_;
};

}  // namespace foundation::msg_svc::exchange
