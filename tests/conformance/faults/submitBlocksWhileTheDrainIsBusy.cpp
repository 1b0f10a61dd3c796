// SPDX-License-Identifier: MIT
// Seeded fault: submit hands the message over and waits until the receiver has handled it,
// so a host thread waits as long as the worker's current handler runs.
#include "DelegatingExchange.hpp"

#include <boost/make_shared.hpp>

namespace krprax::conformance::faults {
namespace {

class WaitingExchange : public DelegatingExchange {
public:
    void submit(const foundation::msg_svc::exchange::MessagePtr& message,
                const foundation::msg_svc::exchange::Address& address) override
    {
        ExchangeApi::submitWithReply(message, address).wait();
    }
};

}  // namespace
}  // namespace krprax::conformance::faults

KRPRAX_SEEDED_EXCHANGE(krprax::conformance::faults::WaitingExchange)
