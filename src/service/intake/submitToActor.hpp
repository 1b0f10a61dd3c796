// SPDX-License-Identifier: MIT
// One submission from a host thread to the worker: charged first, then made in a recycled
// block that carries its charge, then handed to the exchange (docs/intake.md, steps 1 to 3).
#pragma once

#include "actor/PRAXServiceProxy.hpp"
#include "service/intake/IntakeBudget.hpp"
#include "service/intake/queuedMessageBytes.hpp"
#include "shared/forkedChild/ForkedChild.hpp"
#include "shared/recycling/makeRecycled.hpp"
#include <krprax/host/exchange.hpp>

#include <cstddef>

namespace prax::detail {

// The worker's queue. Built once: the exchange's name never changes, and every event
// operation needs it. Never destroyed, so host threads may still report while the process
// exits.
inline const foundation::msg_svc::exchange::Address& actorAddress()
{
    using foundation::msg_svc::exchange::Address;
    static const Address* const address =
        new Address(foundation::msg_svc::exchange::ExchangeApi::instance()->exchangeName(), actorName);
    return *address;
}

// A queued message's share of the intake budget, given back when the worker is done with
// it (or the exchange drops it). A message owning little heap memory is destroyed by the
// host thread that made it, so that memory too stays with the thread that allocated it.
class IntakeCharge {
public:
    explicit IntakeCharge(std::size_t bytes) noexcept : bytes_(bytes) {}
    void released() const noexcept { intakeBudget().release(bytes_); }
    bool destroyAtHome() const noexcept { return bytes_ <= destroyAtHomeBytes; }

private:
    // Bounds what blocks waiting at home for their thread may hold (a few hundred bytes each).
    static constexpr std::size_t destroyAtHomeBytes = 1024;
    std::size_t bytes_;
};

// Charges the message to the intake budget first: past its bound it is dropped here, on the
// host thread, before anything is allocated. The charge goes with the message's memory.
template <class Message, class... Fields>
void submitToActor(IntakeKind kind, const Fields&... fields)
{
    if (util::droppedInForkedChild()) {
        return;
    }
    const util::HostCallInProgress call;
    const std::size_t bytes = queuedMessageBytes<Message>(util::recycledHeldBytes<Message, IntakeCharge>, fields...);
    if (!intakeBudget().charge(kind, bytes)) {
        return;
    }
    // The exchange's own pointer type from the start: converting at the call would copy it,
    // two more atomic operations on the message's count.
    foundation::msg_svc::exchange::MessagePtr message;
    try {
        message = util::makeRecycled<Message>(IntakeCharge(bytes), fields...);
    } catch (...) {
        intakeBudget().release(bytes);
        throw;
    }
    const auto exchange = foundation::msg_svc::exchange::ExchangeApi::instance();
    exchange->submit(message, actorAddress());
}

}  // namespace prax::detail
