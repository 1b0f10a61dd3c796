// SPDX-License-Identifier: MIT
// start, stop, connectCallbacks and every event operation called from many host threads at
// once, each thread in its own shuffled order, run under ThreadSanitizer in CI. Whatever the
// order: no crash, no data race, at most one collection service, every call returns, and
// the worker handles no more events than were sent. Each round runs in a fresh process.
#include "service/CollectionServiceFactory.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "support/RecordingCollectionService.hpp"
#include "support/freshProcess.hpp"
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using krprax::test::RecordingCollectionService;
using krprax::test::requireThat;
using prax::detail::PRAXServiceImpl;

constexpr int threads = 8;
constexpr int passesPerThread = 20;

using Operation = std::function<void(PRAXServiceImpl&)>;

// The nine event operations and start, stop and connectCallbacks; events count themselves.
std::vector<Operation> operations(std::atomic<int>& eventsSent)
{
    const auto event = [&eventsSent](void (*call)(PRAXServiceImpl&)) -> Operation {
        return [&eventsSent, call](PRAXServiceImpl& service) {
            call(service);
            eventsSent.fetch_add(1, std::memory_order_relaxed);
        };
    };
    return {
        [](PRAXServiceImpl& service) { service.start(); },
        [](PRAXServiceImpl& service) { service.stop(); },
        [](PRAXServiceImpl& service) { service.connectCallbacks(); },
        event([](PRAXServiceImpl& service) { service.sendSessionStart(); }),
        event([](PRAXServiceImpl& service) { service.sendSessionStop(); }),
        event([](PRAXServiceImpl& service) { service.sendUnhandledError("race:error", "message", "f"); }),
        event([](PRAXServiceImpl& service) { service.sendWarning("race:warning", "message"); }),
        event([](PRAXServiceImpl& service) { service.sendStartupTiming(1, "phase", 1.0, 0.5, 0.1); }),
        event([](PRAXServiceImpl& service) { service.logFunctionUsage("/opt/app/toolbox/f.m"); }),
        [](PRAXServiceImpl& service) { service.sendUpdate("update"); },
    };
}

// Releases every waiting thread at once, so the calls really overlap.
class StartingGate {
public:
    void wait()
    {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    void open()
    {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

void raceEverything(unsigned seed)
{
    krprax::platform::FrontEndAnswers answers;
    answers.sessionKey = "race-session";
    krprax::platform::setFrontEnd(answers);
    const auto collection = std::make_shared<RecordingCollectionService>();
    std::atomic<int> creations{0};
    prax::detail::setCollectionServiceFactory([collection, &creations] {
        creations.fetch_add(1);
        return collection;
    });

    std::atomic<int> eventsSent{0};
    const std::vector<Operation> all = operations(eventsSent);
    StartingGate gate;
    std::vector<std::thread> hostThreads;
    for (int thread = 0; thread < threads; ++thread) {
        std::vector<std::size_t> order(all.size());
        for (std::size_t n = 0; n < order.size(); ++n) {
            order[n] = n;
        }
        std::mt19937 random(seed * 1000 + static_cast<unsigned>(thread));
        hostThreads.emplace_back([&, order, random]() mutable {
            PRAXServiceImpl service;  // each host thread holds an object of its own
            gate.wait();
            for (int pass = 0; pass < passesPerThread; ++pass) {
                std::shuffle(order.begin(), order.end(), random);
                for (const std::size_t index : order) {
                    all[index](service);
                }
            }
        });
    }
    gate.open();
    for (auto& thread : hostThreads) {
        thread.join();
    }

    const auto stopBegin = std::chrono::steady_clock::now();
    PRAXServiceImpl().stop();
    requireThat(std::chrono::steady_clock::now() - stopBegin < 3s, "a final stop hung");
    requireThat(creations.load() <= 1, "more than one collection service was created");
    requireThat(collection->calls().size() <= static_cast<std::size_t>(eventsSent.load()),
                "the worker handled more events than were sent");
}

class LifecycleRace : public testing::TestWithParam<unsigned> {};

TEST_P(LifecycleRace, AnyOrderOfAnyCallsFromManyThreadsIsSafe)
{
    const unsigned seed = GetParam();
    EXPECT_IN_FRESH_PROCESS([seed] { raceEverything(seed); });
}

INSTANTIATE_TEST_SUITE_P(Seeds, LifecycleRace, testing::Values(1u, 2u, 3u, 4u));

}  // namespace
