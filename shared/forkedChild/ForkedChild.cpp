// SPDX-License-Identifier: MIT
#include "forkedChild/ForkedChild.hpp"

#include <pthread.h>

namespace prax::util {

namespace detail {
std::atomic<bool> forkedChild{false};
std::atomic<std::uint64_t> eventsDroppedInForkedChild{0};
}  // namespace detail

namespace {

void markForkedChild() noexcept
{
    detail::forkedChild.store(true, std::memory_order_relaxed);
    // A child of this child starts its count afresh.
    detail::eventsDroppedInForkedChild.store(0, std::memory_order_relaxed);
}

// At load time. Only a failure to allocate could refuse it; forks would then go unseen, as
// they did before there was a handler. glibc forgets the handler when the library that
// registered it is unloaded.
[[maybe_unused]] const int forkHandlerRegistered = pthread_atfork(nullptr, nullptr, &markForkedChild);

}  // namespace

}  // namespace prax::util
