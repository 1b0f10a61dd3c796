// SPDX-License-Identifier: MIT
// Whether this process is a child that fork() made of a process in which this library was
// loaded. Only the thread that called fork goes on in such a child: the worker and every
// other thread stayed behind in the parent, and a lock or an initialisation guard that one
// of them held at that moment stays held here for good. So every path a host thread takes
// into the library looks here first and, in a forked child, does nothing: the service is
// not running there.
//
// The mark is set by a fork handler (pthread_atfork) that the library registers as it is
// loaded, before any thread of its own exists, so no fork after that can be missed. The
// handler runs in the child, where only async-signal-safe work is allowed: it makes one
// store. Reading the mark costs the host's hot path one load of a line nobody writes; a
// process id compared instead would cost a system call per event (glibc caches no pid).
#pragma once

#include <atomic>
#include <cstdint>

namespace prax::util {

namespace detail {
extern std::atomic<bool> forkedChild;
extern std::atomic<std::uint64_t> eventsDroppedInForkedChild;
}  // namespace detail

inline bool inForkedChild() noexcept
{
    // Relaxed: the handler ran on this very thread, and threads made later see it as it was.
    return detail::forkedChild.load(std::memory_order_relaxed);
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

}  // namespace prax::util
