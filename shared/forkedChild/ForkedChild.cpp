// SPDX-License-Identifier: MIT
#include "shared/forkedChild/ForkedChild.hpp"

#include <pthread.h>

namespace prax::util {

namespace detail {
ForkMarks forkMarks;
std::atomic<std::uint64_t> callsBeforeUse{0};
std::atomic<std::uint64_t> eventsDroppedInForkedChild{0};
}  // namespace detail

namespace {

// In the child, on the thread that forked: what it reads is what the parent held at the fork.
void markForkedChild() noexcept
{
    using detail::forkMarks;
    const bool wasInUse = !forkMarks.markedOnlyWhileInUse.load(std::memory_order_relaxed) ||
                          forkMarks.inUse.load(std::memory_order_relaxed) ||
                          detail::callsBeforeUse.load(std::memory_order_relaxed) != 0 ||
                          forkMarks.forkedChild.load(std::memory_order_relaxed);
    if (!wasInUse) {
        return;
    }
    forkMarks.forkedChild.store(true, std::memory_order_relaxed);
    // A child of this child starts its count afresh.
    detail::eventsDroppedInForkedChild.store(0, std::memory_order_relaxed);
}

// At load time. Only a failure to allocate could refuse it; forks would then go unseen, as
// they did before there was a handler. glibc forgets the handler when the library that
// registered it is unloaded.
[[maybe_unused]] const int forkHandlerRegistered = pthread_atfork(nullptr, nullptr, &markForkedChild);

}  // namespace

void markOnlyChildrenOfALibraryInUse() noexcept
{
    detail::forkMarks.markedOnlyWhileInUse.store(true, std::memory_order_relaxed);
}

void setLibraryInUse(bool inUse) noexcept
{
    detail::forkMarks.inUse.store(inUse, std::memory_order_seq_cst);
}

}  // namespace prax::util
