// SPDX-License-Identifier: MIT
#include "service/intake/IntakeBudget.hpp"

#include "shared/threadExit/ThreadExitSafe.hpp"
#include <krprax/host/diagnostic_logger.hpp>

#include <utility>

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
    std::uint64_t unused;          // packed like the shared count
    std::uint64_t refusedHere;     // every refusal on this thread
    std::uint32_t refusedUnadded;  // not yet in the shared count
};

void returnQuotaAtExit(ThreadQuota&) noexcept
{
    intakeBudget().returnUnusedQuota();
}

// Armed when the thread first takes a quota or refuses; past the thread's exit it charges
// one by one and adds each refusal to the shared count at once.
using ThisThreadQuota = util::ThreadExitSafe<ThreadQuota, &returnQuotaAtExit>;

const IntakeBound& boundOf(IntakeKind kind) noexcept
{
    return kind == IntakeKind::Notice ? noticeBound : eventBound;
}

std::size_t indexOf(IntakeKind kind) noexcept
{
    return kind == IntakeKind::Notice ? 0 : 1;
}

}  // namespace

bool IntakeBudget::charge(IntakeKind kind, std::size_t bytes) noexcept
{
    const IntakeBound& bound = boundOf(kind);
    // A message larger than the bound would overflow the bytes field; it never fits anyway.
    if (bytes > bound.bytes) {
        return refuse(queued_.load(std::memory_order_relaxed));
    }
    const std::uint64_t charge = oneMessage + bytes;
    ThreadQuota& quota = ThisThreadQuota::state();
    const bool fits = (quota.unused >> bytesBits) != 0 && (quota.unused & bytesMask) >= bytes;
    if (fits) {
        quota.unused -= charge;
        return true;
    }
    // Relaxed: a mark seen late refuses or admits one message more, and the exact charge
    // below keeps the bound either way.
    if (spent_[indexOf(kind)].load(std::memory_order_relaxed)) {
        return refuseQuietly();
    }
    if (!ThisThreadQuota::exited() && takeQuota(charge)) {
        quota.unused -= charge;
        return true;
    }
    return chargeExactly(kind, charge);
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

bool IntakeBudget::chargeExactly(IntakeKind kind, std::uint64_t charge) noexcept
{
    const IntakeBound& bound = boundOf(kind);
    const auto within = [&bound](std::uint64_t queued) {
        return (queued >> bytesBits) <= bound.messages && (queued & bytesMask) <= bound.bytes;
    };
    // While the queue is full, host threads keep reporting: a look refuses without writing.
    const std::uint64_t seen = queued_.load(std::memory_order_relaxed);
    if (!within(seen + charge)) {
        markSpent(kind);
        return refuse(seen);
    }
    const std::uint64_t queued = queued_.fetch_add(charge, std::memory_order_relaxed) + charge;
    if (within(queued)) {
        return true;
    }
    queued_.fetch_sub(charge, std::memory_order_relaxed);
    markSpent(kind);
    return refuse(queued - charge);
}

namespace {

// Room for `spentMargin` of the bound: where a spent bound opens again.
constexpr bool hasRoom(std::uint64_t messages, std::uint64_t bytes, const IntakeBound& bound) noexcept
{
    return messages + bound.messages / IntakeBudget::spentMargin <= bound.messages &&
           bytes + bound.bytes / IntakeBudget::spentMargin <= bound.bytes;
}

}  // namespace

void IntakeBudget::markSpent(IntakeKind kind) noexcept
{
    std::atomic<bool>& spent = spent_[indexOf(kind)];
    if (spent.load(std::memory_order_relaxed)) {
        return;
    }
    spent.store(true, std::memory_order_seq_cst);
    // Sequentially consistent, like a release's subtraction and its look at the mark: either
    // the release sees the mark and clears it, or this sees the room it made. A mark left
    // set with room and no release to come would refuse that kind for good.
    const std::uint64_t queued = queued_.load(std::memory_order_seq_cst);
    if (hasRoom(queued >> bytesBits, queued & bytesMask, boundOf(kind))) {
        spent.store(false, std::memory_order_relaxed);
    }
}

bool IntakeBudget::refuse(std::uint64_t queued) noexcept
{
    ++ThisThreadQuota::state().refusedHere;
    addRefusals(1);
    if (refusedThisStall_.fetch_add(1, std::memory_order_relaxed) == 0) {
        logQuietly("Intake queue full (", queued >> bytesBits, " messages, ", queued & bytesMask,
                   " bytes): dropping new notices, and events past the larger bound, until the worker catches up");
    }
    return false;
}

bool IntakeBudget::refuseQuietly() noexcept
{
    ThreadQuota& quota = ThisThreadQuota::state();
    ++quota.refusedHere;
    if (ThisThreadQuota::exited()) {
        addRefusals(1);
        return false;
    }
    if (++quota.refusedUnadded == refusalBatch) {
        addRefusals(std::exchange(quota.refusedUnadded, 0));
    }
    ThisThreadQuota::arm();
    return false;
}

void IntakeBudget::addRefusals(std::uint64_t count) noexcept
{
    refused_.fetch_add(count, std::memory_order_relaxed);
    // Counted in the stall still going on; one whose end was logged already keeps its total.
    std::uint64_t thisStall = refusedThisStall_.load(std::memory_order_relaxed);
    while (thisStall != 0 &&
           !refusedThisStall_.compare_exchange_weak(thisStall, thisStall + count, std::memory_order_relaxed)) {
    }
}

std::uint64_t IntakeBudget::refusedOnThisThread() noexcept
{
    return ThisThreadQuota::state().refusedHere;
}

void IntakeBudget::release(std::size_t bytes) noexcept
{
    giveBack(oneMessage + bytes);
}

void IntakeBudget::returnUnusedQuota() noexcept
{
    ThreadQuota& quota = ThisThreadQuota::state();
    if (quota.refusedUnadded != 0) {
        addRefusals(std::exchange(quota.refusedUnadded, 0));
    }
    if (quota.unused != 0) {
        giveBack(quota.unused);
        quota.unused = 0;
    }
}

void IntakeBudget::giveBack(std::uint64_t charge) noexcept
{
    // Sequentially consistent, like markSpent: see there. A look at the marks, which stay
    // unwritten while a bound is open, costs the worker nothing per release.
    const std::uint64_t queued = queued_.fetch_sub(charge, std::memory_order_seq_cst) - charge;
    const std::uint64_t messages = queued >> bytesBits;
    for (const IntakeKind kind : {IntakeKind::Notice, IntakeKind::Event}) {
        std::atomic<bool>& spent = spent_[indexOf(kind)];
        if (spent.load(std::memory_order_seq_cst) && hasRoom(messages, queued & bytesMask, boundOf(kind))) {
            spent.store(false, std::memory_order_relaxed);
        }
    }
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
