// SPDX-License-Identifier: MIT
// Whether this process is a child that fork() made of a process in which this library was
// in use. Only the thread that called fork goes on in such a child: the worker and every
// other thread stayed behind in the parent, and a lock or an initialisation guard that one
// of them held at that moment stays held here for good. So every path a host thread takes
// into the library looks here first and, in a forked child, does nothing: the service is
// not running there. When the forking thread was the worker itself (a host callback it ran
// forked), the worker looks here too, and does nothing more.
//
// The library was in use when its service had left its first state (a start or a stop had
// begun) or a host thread was inside one of its calls: before that, no thread of the
// library exists and none of its locks is held, so a child of a process that never started
// is a process like any other, and starts and posts as one. A library that does not say
// when it is in use (the platform's copy of the recycler) has every child marked.
//
// The mark is set by a fork handler (pthread_atfork) that the library registers as it is
// loaded, before any thread of its own exists, so no fork after that can be missed. The
// handler runs in the child, where only async-signal-safe work is allowed: it reads what
// the parent's memory held at the fork and makes two stores. Reading the mark costs the
// host's hot path one load of a line written only at start, stop and before start; a
// process id compared instead would cost a system call per event (glibc caches no pid).
#pragma once

#include <atomic>
#include <cstdint>

namespace prax::util {

namespace detail {
// What every call into the library reads; written rarely, so the line stays shared.
struct alignas(64) ForkMarks {
    std::atomic<bool> forkedChild{false};
    // False until the library says it marks only children of a library in use.
    std::atomic<bool> markedOnlyWhileInUse{false};
    std::atomic<bool> inUse{false};
};
extern ForkMarks forkMarks;
// Host threads inside a call while the library is not in use yet; apart, as they write it.
extern std::atomic<std::uint64_t> callsBeforeUse;
extern std::atomic<std::uint64_t> eventsDroppedInForkedChild;
}  // namespace detail

inline bool inForkedChild() noexcept
{
    // Relaxed: the handler ran on this very thread, and threads made later see it as it was.
    return detail::forkMarks.forkedChild.load(std::memory_order_relaxed);
}

// For an event a host hands over: true in a forked child, where it is dropped and counted.
inline bool droppedInForkedChild() noexcept
{
    if (!inForkedChild()) {
        return false;
    }
    detail::eventsDroppedInForkedChild.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Events dropped since this process was forked (0 outside a forked child).
inline std::uint64_t eventsDroppedInForkedChild() noexcept
{
    return detail::eventsDroppedInForkedChild.load(std::memory_order_relaxed);
}

// Said once by a library as it is loaded: its children are marked only when it was in use.
void markOnlyChildrenOfALibraryInUse() noexcept;

// Whether the library is in use from now on: set as its service leaves its first state,
// cleared only if a failed start puts it back there.
void setLibraryInUse(bool inUse) noexcept;

// Held by a host thread for the whole of a call into the library. Before the library is in
// use, the call counts itself, so that a fork meanwhile marks the child (the call may hold
// a lock there); once it is in use, holding one costs a load of the shared line.
class HostCallInProgress {
public:
    HostCallInProgress() noexcept : counted_(!detail::forkMarks.inUse.load(std::memory_order_relaxed))
    {
        if (counted_) {
            // Sequentially consistent: seen by a fork before anything this call then touches.
            detail::callsBeforeUse.fetch_add(1, std::memory_order_seq_cst);
        }
    }
    ~HostCallInProgress()
    {
        if (counted_) {
            detail::callsBeforeUse.fetch_sub(1, std::memory_order_seq_cst);
        }
    }
    HostCallInProgress(const HostCallInProgress&) = delete;
    HostCallInProgress& operator=(const HostCallInProgress&) = delete;

private:
    bool counted_;
};

}  // namespace prax::util
