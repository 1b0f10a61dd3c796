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
//
// The thread whose charge finds a bound spent marks that kind spent, on a line of its own;
// until a release leaves `spentMargin` of the bound free again, and the releasing worker
// clears the mark, every thread refuses that kind from a look at the mark alone. A flood of
// refusals thus writes nothing another thread reads, and leaves the worker's count alone.
// A thread counts its refusals itself and adds them to the shared count every
// `refusalBatch`, when it returns its unused quota, and when it exits.
class IntakeBudget {
public:
    static constexpr std::uint64_t quotaMessages = 64;
    // A spent bound is open again once 1/64 of it is free: 1,562 notices and 1 MiB, or
    // 15,625 events and 10 MiB, so that the mark is set and cleared once per that many
    // releases, not once per message, while the queue hovers at its bound.
    static constexpr std::uint64_t spentMargin = 64;
    static constexpr std::uint32_t refusalBatch = 256;

    // False: over the bound of this kind; the message must not be submitted.
    bool charge(IntakeKind kind, std::size_t bytes) noexcept;
    void release(std::size_t bytes) noexcept;
    // Gives the calling thread's unused quota back to the shared count.
    void returnUnusedQuota() noexcept;

    // Queued messages and bytes, plus the quotas threads hold unused.
    std::uint64_t queuedMessages() const noexcept { return queued_.load(std::memory_order_relaxed) >> bytesBits; }
    std::uint64_t queuedBytes() const noexcept { return queued_.load(std::memory_order_relaxed) & bytesMask; }
    // Every refusal since the process began, but those living threads have not added yet
    // (fewer than `refusalBatch` each).
    std::uint64_t refused() const noexcept { return refused_.load(std::memory_order_relaxed); }
    // Every refusal on the calling thread since it began.
    static std::uint64_t refusedOnThisThread() noexcept;

private:
    friend IntakeBudget& intakeBudget();
    IntakeBudget() = default;

    // Tops the calling thread's quota up so that `charge` fits; false when that would pass
    // the notice bound (the unused quota is then given back).
    bool takeQuota(std::uint64_t charge) noexcept;
    bool chargeExactly(IntakeKind kind, std::uint64_t charge) noexcept;
    void giveBack(std::uint64_t charge) noexcept;
    // Counts the refusal of a message while `queued` was queued; false.
    bool refuse(std::uint64_t queued) noexcept;
    // Counts a refusal on this thread alone; false.
    bool refuseQuietly() noexcept;
    void addRefusals(std::uint64_t count) noexcept;
    // Marks `kind` spent, unless the queue has room again by then.
    void markSpent(IntakeKind kind) noexcept;

    // Messages in the high 24 bits, bytes in the low 40: each field holds many times the
    // larger bound, so a charge is one addition to one word.
    static constexpr unsigned bytesBits = 40;
    static constexpr std::uint64_t bytesMask = (std::uint64_t{1} << bytesBits) - 1;
    static constexpr std::uint64_t oneMessage = std::uint64_t{1} << bytesBits;

    alignas(64) std::atomic<std::uint64_t> queued_{0};
    // Indexed by IntakeKind. Read by every refusing thread; written when a bound is spent
    // and by the release that opens it again.
    alignas(64) std::atomic<bool> spent_[2]{};
    alignas(64) std::atomic<std::uint64_t> refused_{0};
    std::atomic<std::uint64_t> refusedThisStall_{0};
};

// The process's budget, shared by every service object.
IntakeBudget& intakeBudget();

}  // namespace prax::detail
