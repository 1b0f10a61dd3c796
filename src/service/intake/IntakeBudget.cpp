// SPDX-License-Identifier: MIT
#include "service/intake/IntakeBudget.hpp"

#include "shared/threadExit/ThreadExitSafe.hpp"
#include <krprax/host/diagnostic_logger.hpp>

namespace prax::detail {

namespace {

using foundation::core::log::traceLevel;

// Never destroyed: the worker gives its charges back, and may log, while the process exits.
const foundation::core::log::diagnostic_logger& serviceLogger = *new foundation::core::log::diagnostic_logger("prax");

// Logging must not throw into a host thread or a deallocation.
template <class... Pieces>
void logQuietly(const Pieces&... pieces) noexcept
{
    try {
        serviceLogger.log(traceLevel, pieces...);
    } catch (...) {
    }
}

}  // namespace

namespace {

struct ThreadQuota {
    std::uint64_t unused;  // packed like the shared count
};

void returnQuotaAtExit(ThreadQuota&) noexcept
{
    intakeBudget().returnUnusedQuota();
}

// Armed when the thread first takes a quota; past the thread's exit it charges one by one.
using ThisThreadQuota = util::ThreadExitSafe<ThreadQuota, &returnQuotaAtExit>;

}  // namespace

bool IntakeBudget::charge(IntakeKind kind, std::size_t bytes) noexcept
{
    const IntakeBound& bound = kind == IntakeKind::Notice ? noticeBound : eventBound;
    // A message larger than the bound would overflow the bytes field; it never fits anyway.
    if (bytes > bound.bytes) {
        return refuse(queued_.load(std::memory_order_relaxed));
    }
    const std::uint64_t charge = oneMessage + bytes;
    ThreadQuota& quota = ThisThreadQuota::state();
    const bool fits = (quota.unused >> bytesBits) != 0 && (quota.unused & bytesMask) >= bytes;
    if (fits || (!ThisThreadQuota::exited() && takeQuota(charge))) {
        quota.unused -= charge;
        return true;
    }
    return chargeExactly(bound, charge);
}

bool IntakeBudget::takeQuota(std::uint64_t charge) noexcept
{
    ThreadQuota& quota = ThisThreadQuota::state();
    const std::uint64_t wanted = quotaMessages * charge;
    const auto withinNoticeBound = [](std::uint64_t queued) {
        return (queued >> bytesBits) <= noticeBound.messages && (queued & bytesMask) <= noticeBound.bytes;
    };
    // Near the bound, where every message is charged one by one, a look costs less than an addition undone.
    if (!withinNoticeBound(queued_.load(std::memory_order_relaxed) + wanted - quota.unused)) {
        returnUnusedQuota();
        return false;
    }
    // One addition: the new quota in, the unused rest of the old one out. Each field of the
    // shared count holds at least the unused rest, so the difference borrows nothing.
    const std::uint64_t queued =
        queued_.fetch_add(wanted - quota.unused, std::memory_order_relaxed) + wanted - quota.unused;
    if (withinNoticeBound(queued)) {
        quota.unused = wanted;
        ThisThreadQuota::arm();
        return true;
    }
    queued_.fetch_sub(wanted, std::memory_order_relaxed);
    quota.unused = 0;
    return false;
}

bool IntakeBudget::chargeExactly(const IntakeBound& bound, std::uint64_t charge) noexcept
{
    const auto within = [&bound](std::uint64_t queued) {
        return (queued >> bytesBits) <= bound.messages && (queued & bytesMask) <= bound.bytes;
    };
    // While the queue is full, host threads keep reporting: a look refuses without writing.
    const std::uint64_t seen = queued_.load(std::memory_order_relaxed);
    if (!within(seen + charge)) {
        return refuse(seen);
    }
    const std::uint64_t queued = queued_.fetch_add(charge, std::memory_order_relaxed) + charge;
    if (within(queued)) {
        return true;
    }
    queued_.fetch_sub(charge, std::memory_order_relaxed);
    return refuse(queued - charge);
}

bool IntakeBudget::refuse(std::uint64_t queued) noexcept
{
    refused_.fetch_add(1, std::memory_order_relaxed);
    if (refusedThisStall_.fetch_add(1, std::memory_order_relaxed) == 0) {
        logQuietly("Intake queue full (", queued >> bytesBits, " messages, ", queued & bytesMask,
                   " bytes): dropping new notices, and events past the larger bound, until the worker catches up");
    }
    return false;
}

void IntakeBudget::release(std::size_t bytes) noexcept
{
    giveBack(oneMessage + bytes);
}

void IntakeBudget::returnUnusedQuota() noexcept
{
    ThreadQuota& quota = ThisThreadQuota::state();
    if (quota.unused != 0) {
        giveBack(quota.unused);
        quota.unused = 0;
    }
}

void IntakeBudget::giveBack(std::uint64_t charge) noexcept
{
    const std::uint64_t messages = (queued_.fetch_sub(charge, std::memory_order_relaxed) - charge) >> bytesBits;
    // Half the bound before calling the stall over, so a queue hovering at the bound is one stall.
    if (messages <= noticeBound.messages / 2 && refusedThisStall_.load(std::memory_order_relaxed) != 0) {
        if (const std::uint64_t dropped = refusedThisStall_.exchange(0, std::memory_order_relaxed)) {
            logQuietly("Intake queue drained: ", dropped, " messages were dropped while it was full");
        }
    }
}

IntakeBudget& intakeBudget()
{
    // Never destroyed: messages still queued while the process exits release into it.
    static IntakeBudget* const budget = new IntakeBudget();
    return *budget;
}

}  // namespace prax::detail
