// SPDX-License-Identifier: MIT
// Seeded fault: an idle drain looks for work every 2 s and a submission does not wake it, so
// a message submitted to an idle queue waits for the next look.
#include "DelegatingExchange.hpp"

#include <boost/make_shared.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace krprax::conformance::faults {
namespace {

namespace exchange = foundation::msg_svc::exchange;

class LookingNowAndThen : public DelegatingExchange {
public:
    LookingNowAndThen()
    {
        // Let go at exit: it looks for work as long as the process lives.
        std::thread([state = state_, real = real_] {
            for (;;) {
                std::vector<std::pair<exchange::MessagePtr, exchange::Address>> found;
                {
                    std::unique_lock lock(state->mutex);
                    state->look.wait_for(lock, std::chrono::seconds(2));
                    found.swap(state->waiting);
                }
                for (const auto& [message, address] : found) {
                    real->submit(message, address);
                }
            }
        }).detach();
    }

    void submit(const exchange::MessagePtr& message, const exchange::Address& address) override
    {
        const std::lock_guard lock(state_->mutex);
        state_->waiting.emplace_back(message, address);
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable look;  // never notified
        std::vector<std::pair<exchange::MessagePtr, exchange::Address>> waiting;
    };
    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace
}  // namespace krprax::conformance::faults

KRPRAX_SEEDED_EXCHANGE(krprax::conformance::faults::LookingNowAndThen)
