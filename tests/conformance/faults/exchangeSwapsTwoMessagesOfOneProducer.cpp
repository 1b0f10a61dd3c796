// SPDX-License-Identifier: MIT
// Seeded fault: the exchange holds a thread's message back and sends it after the thread's
// next one, so two messages of one producer arrive swapped.
#include "DelegatingExchange.hpp"

#include <boost/make_shared.hpp>

namespace krprax::conformance::faults {
namespace {

class SwappingExchange : public DelegatingExchange {
public:
    void submit(const foundation::msg_svc::exchange::MessagePtr& message,
                const foundation::msg_svc::exchange::Address& address) override
    {
        thread_local foundation::msg_svc::exchange::MessagePtr held;
        if (!held) {
            held = message;
            return;
        }
        real_->submit(message, address);
        real_->submit(held, address);
        held.reset();
    }
};

}  // namespace
}  // namespace krprax::conformance::faults

KRPRAX_SEEDED_EXCHANGE(krprax::conformance::faults::SwappingExchange)
