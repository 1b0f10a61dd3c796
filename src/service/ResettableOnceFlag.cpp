// SPDX-License-Identifier: MIT
#include "service/ResettableOnceFlag.hpp"

namespace prax::detail {

// Lets one caller at a time run the body until a run succeeds; later calls return at once.
void ResettableOnceFlag::callOnce(const std::function<void()>& body)
{
    if (complete_.load(std::memory_order_acquire)) {
        return;
    }
    const std::lock_guard lock(running_);
    // Another thread may have finished the body while this one waited for the lock.
    if (complete_.load(std::memory_order_relaxed)) {
        return;
    }
    body();
    // Reached only if the body did not throw, so a failed run can be tried again.
    complete_.store(true, std::memory_order_release);
}

}  // namespace prax::detail
