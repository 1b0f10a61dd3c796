// SPDX-License-Identifier: MIT
// One record per thread for state other threads look at, kept for the life of the process:
// a thread's record goes back to the pool when the thread ends and is handed to a later
// thread, so threads coming and going do not grow the pool. A Record has the members
// `std::atomic<bool> inUse{true}` and `Record* nextRecord = nullptr`.
#pragma once

#include "shared/threadExit/ThreadExitSafe.hpp"

#include <atomic>
#include <mutex>

namespace foundation::msg_svc::exchange {

template <class Record>
class ThreadRecords {
public:
    // This thread's record, taken on first use.
    static Record& mine()
    {
        Record*& current = Mine::state().record;
        if (current == nullptr) {
            current = acquire();
            if (!Mine::exited()) {
                // Gives the record back at thread exit. (A thread using one after that, from
                // another thread-exit destructor, keeps the one it takes then.)
                Mine::arm();
            }
        }
        return *current;
    }

    // This thread's record, or null when it has none.
    static Record* mineIfAny() noexcept { return Mine::state().record; }

    // Visits every record, in use or not, while no record is taken or added.
    template <class Visit>
    static void forEach(Visit&& visit)
    {
        const std::lock_guard lock(registry().mutex);
        for (Record* record = registry().first; record != nullptr; record = record->nextRecord) {
            visit(*record);
        }
    }

private:
    struct Registry {
        std::mutex mutex;
        Record* first = nullptr;
    };

    struct Current {
        Record* record;
    };

    static void giveBack(Current& current) noexcept
    {
        current.record->inUse.store(false, std::memory_order_release);
        current.record = nullptr;
    }

    using Mine = prax::util::ThreadExitSafe<Current, &giveBack>;

    static Registry& registry()
    {
        // Never destroyed: threads may still use their records while the process exits.
        static auto* const instance = new Registry();
        return *instance;
    }

    static Record* acquire()
    {
        const std::lock_guard lock(registry().mutex);
        for (Record* record = registry().first; record != nullptr; record = record->nextRecord) {
            bool inUse = false;
            if (record->inUse.compare_exchange_strong(inUse, true, std::memory_order_acquire)) {
                return record;
            }
        }
        auto* const record = new Record();
        record->nextRecord = registry().first;
        registry().first = record;
        return record;
    }
};

}  // namespace foundation::msg_svc::exchange
