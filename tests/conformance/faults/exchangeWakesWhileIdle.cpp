// SPDX-License-Identifier: MIT
// Seeded fault: the exchange keeps a housekeeping thread that wakes every 10 ms, work or
// none. Every message is still delivered at once and in order; only an idle host's process
// is woken a hundred times a second.
#include "DelegatingExchange.hpp"

#include <boost/make_shared.hpp>

#include <chrono>
#include <thread>

namespace krprax::conformance::faults {
namespace {

class WakingNowAndThen : public DelegatingExchange {
public:
    WakingNowAndThen()
    {
        // Let go at exit: it wakes as long as the process lives.
        std::thread([] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }).detach();
    }
};

}  // namespace
}  // namespace krprax::conformance::faults

KRPRAX_SEEDED_EXCHANGE(krprax::conformance::faults::WakingNowAndThen)
