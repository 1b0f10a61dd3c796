// SPDX-License-Identifier: MIT
// Seeded fault: submit to a name with no queue throws at the submitting thread.
#include "DelegatingExchange.hpp"

#include <boost/make_shared.hpp>

#include <mutex>
#include <set>
#include <stdexcept>

namespace krprax::conformance::faults {
namespace {

// Keeps a set of registered queue names beside the real exchange and refuses a submission whose
// address names a queue outside that set. Registering and unregistering update the set first and
// then pass the call on, so submit decides from the set alone. The mutex guards only the set and
// is released before each forwarded call, so a slow or re-entering real exchange never runs under
// it.
class StrictExchange : public DelegatingExchange {
public:
    void registerQueue(const std::string& name,
                       const boost::shared_ptr<foundation::msg_svc::exchange::MessageQueue>& queue) override
    {
        {
            const std::lock_guard lock(mutex_);
            names_.insert(name);
        }
        real_->registerQueue(name, queue);
    }
    void unregisterQueue(const std::string& name) override
    {
        {
            const std::lock_guard lock(mutex_);
            names_.erase(name);
        }
        real_->unregisterQueue(name);
    }
    void submit(const foundation::msg_svc::exchange::MessagePtr& message,
                const foundation::msg_svc::exchange::Address& address) override
    {
        {
            const std::lock_guard lock(mutex_);
            if (names_.count(address.queueName()) == 0) {
                // Thrown before the real exchange is called, so the real exchange never sees this
                // message.
                throw std::out_of_range("no queue named " + address.queueName());
            }
        }
        real_->submit(message, address);
    }

private:
    std::mutex mutex_;
    std::set<std::string> names_;
};

}  // namespace
}  // namespace krprax::conformance::faults

KRPRAX_SEEDED_EXCHANGE(krprax::conformance::faults::StrictExchange)
