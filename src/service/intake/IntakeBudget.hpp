// SPDX-License-Identifier: MIT
// Bounds what the actor's queue may hold while the worker is stuck (a stalled post), so a
// host that keeps reporting cannot grow the process without limit.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace prax::detail {

// Which bound a message is held to. Start and terminate are not charged at all: they are
// never dropped.
enum class IntakeKind {
    Notice,  // function usage, start-up timing: many, and each alone matters little
    Event,   // session start and stop, unhandled error, warning, update
};

struct IntakeBound {
    std::uint64_t messages;
    std::uint64_t bytes;
};

// Notices stop being queued at 100,000 queued messages or 64 MiB; events at ten times that.
inline constexpr IntakeBound noticeBound{100'000, std::uint64_t{64} << 20};
inline constexpr IntakeBound eventBound{1'000'000, std::uint64_t{640} << 20};

// Atomic counts of the messages and bytes queued for the actor. A host thread charges its
// messages to a quota of its own, taken from the shared count `quotaMessages` messages at a
// time, so that most charges touch no word another thread writes; a quota is taken only while
// it keeps the count within the notice bound, and near the bound every message is charged
// one by one against its own bound. The bounds are therefore never exceeded; unused quotas
// (at most `quotaMessages` messages per thread) can make refusals begin that much earlier.
// A thread's unused quota returns when the thread exits or calls returnUnusedQuota. The
// charge is released when the message's memory is freed, once handled or once dropped by
// the exchange. A refused notice is counted; the first refusal of a stall and its total,
// once the queue has drained to half the notice bound, are logged at level 1 on "prax".
class IntakeBudget {
public:
    static constexpr std::uint64_t quotaMessages = 64;

    // False: over the bound of this kind; the message must not be submitted.
    bool charge(IntakeKind kind, std::size_t bytes) noexcept;
    void release(std::size_t bytes) noexcept;
    // Gives the calling thread's unused quota back to the shared count.
    void returnUnusedQuota() noexcept;

    // Queued messages and bytes, plus the quotas threads hold unused.
    std::uint64_t queuedMessages() const noexcept { return queued_.load(std::memory_order_relaxed) >> bytesBits; }
    std::uint64_t queuedBytes() const noexcept { return queued_.load(std::memory_order_relaxed) & bytesMask; }
    // Every refusal since the process began.
    std::uint64_t refused() const noexcept { return refused_.load(std::memory_order_relaxed); }

private:
    friend IntakeBudget& intakeBudget();
    IntakeBudget() = default;

    // Tops the calling thread's quota up so that `charge` fits; false when that would pass
    // the notice bound (the unused quota is then given back).
    bool takeQuota(std::uint64_t charge) noexcept;
    bool chargeExactly(const IntakeBound& bound, std::uint64_t charge) noexcept;
    void giveBack(std::uint64_t charge) noexcept;
    // Counts the refusal of a message while `queued` was queued; false.
    bool refuse(std::uint64_t queued) noexcept;

    // Messages in the high 24 bits, bytes in the low 40: each field holds many times the
    // larger bound, so a charge is one addition to one word.
    static constexpr unsigned bytesBits = 40;
    static constexpr std::uint64_t bytesMask = (std::uint64_t{1} << bytesBits) - 1;
    static constexpr std::uint64_t oneMessage = std::uint64_t{1} << bytesBits;

    alignas(64) std::atomic<std::uint64_t> queued_{0};
    alignas(64) std::atomic<std::uint64_t> refused_{0};
    std::atomic<std::uint64_t> refusedThisStall_{0};
};

// The process's budget, shared by every service object.
IntakeBudget& intakeBudget();

}  // namespace prax::detail
