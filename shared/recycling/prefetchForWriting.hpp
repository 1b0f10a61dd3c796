// SPDX-License-Identifier: MIT
// Asks for a cache line in the state a store needs, ahead of the store. On x86-64 the
// compiler's prefetch, without an instruction set beyond the baseline, asks for a line to
// read: a line another thread wrote last would then still have to be taken from that
// thread's cache at the first store, which was most of a submission's cost with the worker
// on a distant core. PREFETCHW is used where the processor has it.
#pragma once

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace prax::util {

namespace detail {

#if defined(__x86_64__)
inline bool cpuPrefetchesForWriting() noexcept
{
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PRFCHW) != 0;
}
inline const bool prefetchesForWriting = cpuPrefetchesForWriting();
#endif

}  // namespace detail

// A hint only: any address will do, even one no longer allocated.
inline void prefetchForWriting(const void* byte) noexcept
{
#if defined(__x86_64__)
    if (detail::prefetchesForWriting) {
        asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(byte)));
        return;
    }
#endif
    __builtin_prefetch(byte, 1);
}

}  // namespace prax::util
