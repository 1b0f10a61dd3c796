// SPDX-License-Identifier: MIT
#include "support/HoldableCollectionService.hpp"

namespace krprax::bench {

// Parks a worker inside a warning call by a handshake under one mutex: holding_ is the request,
// held_ the worker's acknowledgement. The request is set before the warning is sent, so the worker
// cannot slip past it.
void HoldableCollectionService::holdAtNextWarning(const std::function<void()>& sendWarning)
{
    {
        const std::lock_guard lock(mutex_);
        holding_ = true;
        held_ = false;
    }
    sendWarning();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
}

void HoldableCollectionService::release()
{
    {
        const std::lock_guard lock(mutex_);
        holding_ = false;
    }
    changed_.notify_all();
}

void HoldableCollectionService::waitWhileHeld()
{
    std::unique_lock lock(mutex_);
    // Without a pending hold, the wait below returns at once.
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !holding_; });
}

}  // namespace krprax::bench
