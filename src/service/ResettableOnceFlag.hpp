// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace prax::detail {

// Runs a body to completion at most once, like boost::call_once: a concurrent caller waits
// for the running one, and a body that throws leaves the flag unset so a later call runs
// it again (boost::once_flag cannot be reset).
class ResettableOnceFlag {
public:
    void callOnce(const std::function<void()>& body);

private:
    std::atomic<bool> complete_{false};
    std::mutex running_;
};

}  // namespace prax::detail
