// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>

namespace krprax::collector {

// The bytes of request bodies all connections may hold at once while they read them. A
// body takes its share once its header says how long it may be, and gives it back once it
// is handed on (or its connection ends).
class BodyBudget {
public:
    explicit BodyBudget(std::size_t bytes) : left_(bytes) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    // Takes `bytes`, or nothing and false when fewer are left.
    bool take(std::size_t bytes)
    {
        std::size_t left = left_.load();
        do {
            if (left < bytes)
                return false;
        } while (!left_.compare_exchange_weak(left, left - bytes));
        return true;
    }
    void giveBack(std::size_t bytes) { left_ += bytes; }

private:
    std::atomic<std::size_t> left_;
};

}  // namespace krprax::collector
