// SPDX-License-Identifier: MIT
// The intake budget once a bound is spent: refusals come from the mark the spending thread
// set, charge nothing and are all counted; the bound opens again once releases leave its
// margin free, and never stays shut with the queue empty, however charges and releases
// race. The budget is the process's, so each case runs in a fresh process.
#include "service/intake/IntakeBudget.hpp"
#include "support/freshProcess.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using krprax::test::requireThat;
using prax::detail::IntakeBudget;
using prax::detail::intakeBudget;
using prax::detail::IntakeKind;
using prax::detail::noticeBound;

constexpr std::size_t noticeBytes = 100;

// Charges notices until the first refusal; the number accepted.
std::uint64_t fillNotices()
{
    std::uint64_t accepted = 0;
    while (intakeBudget().charge(IntakeKind::Notice, noticeBytes)) {
        ++accepted;
    }
    return accepted;
}

TEST(SpentBound, RefusesFromTheMarkUntilTheMarginIsFreeThenAcceptsAgain)
{
    EXPECT_IN_FRESH_PROCESS([] {
        IntakeBudget& budget = intakeBudget();
        const std::uint64_t accepted = fillNotices();
        budget.returnUnusedQuota();
        requireThat(accepted <= noticeBound.messages && accepted + IntakeBudget::quotaMessages >= noticeBound.messages,
                    "the notice bound was not where it is stated");
        const std::uint64_t queued = budget.queuedMessages();
        for (int n = 0; n < 1000; ++n) {
            requireThat(!budget.charge(IntakeKind::Notice, noticeBytes), "a notice was accepted past the spent bound");
        }
        requireThat(budget.queuedMessages() == queued, "a refusal charged the budget");
        requireThat(budget.charge(IntakeKind::Event, noticeBytes), "an event was refused below its own bound");
        budget.release(noticeBytes);

        // Room for a few, less than the margin: still spent.
        for (int n = 0; n < 10; ++n) {
            budget.release(noticeBytes);
        }
        requireThat(!budget.charge(IntakeKind::Notice, noticeBytes), "the bound opened before its margin was free");
        budget.returnUnusedQuota();
        requireThat(budget.refused() == 1002 && IntakeBudget::refusedOnThisThread() == 1002, "refusals went uncounted");

        for (std::uint64_t n = 10; n < accepted; ++n) {
            budget.release(noticeBytes);
        }
        requireThat(budget.queuedMessages() == 0, "the releases did not empty the budget");
        requireThat(budget.charge(IntakeKind::Notice, noticeBytes), "the bound stayed spent with nothing queued");
    });
}

// Eight threads charge past the bound while a ninth releases what they queued: every
// refusal is counted, and once all is released the bound is open, whichever of a spending
// thread and a release came first.
TEST(SpentBound, RacingChargesAndReleasesNeverLeaveItShut)
{
    EXPECT_IN_FRESH_PROCESS([] {
        constexpr int chargers = 8;
        constexpr int rounds = 4;
        const std::uint64_t perThread = noticeBound.messages / 2;
        IntakeBudget& budget = intakeBudget();
        std::uint64_t refusedBefore = 0;
        for (int round = 0; round < rounds; ++round) {
            std::atomic<std::uint64_t> toRelease{0};
            std::atomic<int> charging{chargers};
            std::atomic<std::uint64_t> refusedByChargers{0};
            std::thread releaser([&] {
                // Not before the bound is spent: the first refusal is counted at once.
                while (budget.refused() == refusedBefore && charging.load(std::memory_order_acquire) != 0) {
                    std::this_thread::yield();
                }
                for (;;) {
                    const bool last = charging.load(std::memory_order_acquire) == 0;
                    for (std::uint64_t n = toRelease.exchange(0, std::memory_order_acq_rel); n != 0; --n) {
                        budget.release(noticeBytes);
                    }
                    if (last) {
                        return;
                    }
                    std::this_thread::yield();
                }
            });
            std::vector<std::thread> threads;
            for (int t = 0; t < chargers; ++t) {
                threads.emplace_back([&] {
                    std::uint64_t accepted = 0;
                    for (std::uint64_t n = 0; n < perThread; ++n) {
                        if (budget.charge(IntakeKind::Notice, noticeBytes)) {
                            ++accepted;
                        }
                        if (accepted == 32) {
                            toRelease.fetch_add(accepted, std::memory_order_acq_rel);
                            accepted = 0;
                        }
                    }
                    budget.returnUnusedQuota();
                    toRelease.fetch_add(accepted, std::memory_order_acq_rel);
                    refusedByChargers.fetch_add(IntakeBudget::refusedOnThisThread(), std::memory_order_relaxed);
                    charging.fetch_sub(1, std::memory_order_acq_rel);
                });
            }
            for (auto& thread : threads) {
                thread.join();
            }
            releaser.join();
            requireThat(budget.queuedMessages() == 0 && budget.queuedBytes() == 0, "charges were not released");
            requireThat(budget.charge(IntakeKind::Notice, noticeBytes), "the bound stayed spent with nothing queued");
            budget.release(noticeBytes);
            budget.returnUnusedQuota();
            requireThat(budget.refused() - refusedBefore == refusedByChargers.load(),
                        "the shared count of refusals is not the threads' sum");
            refusedBefore = budget.refused();
        }
    });
}

}  // namespace
