// SPDX-License-Identifier: MIT
// Cost, on the calling host thread, of one event operation, side by side with the peers:
// our intake (the service's logFunctionUsage through the exchange to the running worker),
// a mutex + deque + condition variable queue notified per event, spdlog's asynchronous
// logger, and the floor that any hand-off pays (the message's allocation and one atomic
// operation). Each is measured back to back and sparse (20 µs of busy work between two
// events, so the consumer goes idle), on 1 and 8 producer threads; every operation is
// timed, and the median and 99th percentile over all threads are reported. The throughput
// runs have 8 producers submit fewer messages than the intake bound, so every one is
// accepted, and time them from the first submission until the last producer is done (the
// rate the host threads see) and until the consumer has handled the last one. Our worker
// and the mutex + deque + condition variable consumer run the same actor handler per
// message; spdlog's formats it for a null sink, and its queue holds as many messages as our
// notice bound, so that no producer of a throughput run waits for room in it.
#include "actor/Messages.hpp"
#include "service/CollectionServiceFactory.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "service/intake/IntakeBudget.hpp"
#include "support/HoldableCollectionService.hpp"
#include "support/LatencySamples.hpp"
#include "support/MutexDequeIntake.hpp"
#include "support/SpdlogIntake.hpp"
#include "support/TscClock.hpp"
#include "support/spinFor.hpp"
#include <krprax/host/exchange.hpp>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using namespace krprax::bench;
using foundation::msg_svc::exchange::Address;
using foundation::msg_svc::exchange::ExchangeApi;

const std::string functionPath = "toolbox/signal/signal/fft.m";
constexpr std::chrono::microseconds sparseGap{20};

prax::detail::PRAXServiceImpl service;
std::shared_ptr<HoldableCollectionService> collection;
LatencySamples latency;

// Returns once the worker has handled everything submitted before.
void drainWorker()
{
    ExchangeApi::submitWithReply(boost::make_shared<const prax::StartMessage>(),
                                 Address(ExchangeApi::instance()->exchangeName(), prax::actorName))
        .get();
}

struct OurIntake {
    static void submit() { service.logFunctionUsage(functionPath); }
    static void drain() { drainWorker(); }
    // Refusals on the calling thread so far: one more after a submit means it was refused.
    static std::uint64_t refusedHere() { return prax::detail::IntakeBudget::refusedOnThisThread(); }
};

// The baseline's consumer runs the actor's handler, as our worker does.
void deliverToActor(const foundation::msg_svc::exchange::MessagePtr& message)
{
    static prax::PRAXServiceProxy actor;
    static const foundation::msg_svc::exchange::Routing routing(ExchangeApi::defaultInstance(), {});
    static_cast<const foundation::msg_svc::exchange::ActorMessageAPI<prax::PRAXServiceProxy>&>(*message).dispatch(
        actor, routing);
}

MutexDequeIntake* mutexDeque;
struct MutexDeque {
    static void submit() { mutexDeque->submit(boost::make_shared<const prax::LogFunctionUsageMessage>(functionPath)); }
    static void drain() { mutexDeque->drain(); }
};

SpdlogIntake* spdlogAsync;
struct Spdlog {
    static void submit() { spdlogAsync->submit(functionPath); }
    static void drain() { spdlogAsync->drain(); }
};

std::atomic<std::uint64_t> floorWord{0};
struct Floor {
    static void submit()
    {
        const auto message = boost::make_shared<const prax::LogFunctionUsageMessage>(functionPath);
        floorWord.fetch_add(1, std::memory_order_acq_rel);
        benchmark::DoNotOptimize(message.get());
    }
    static void drain() {}
};

// An intake that can refuse says how many it refused on the calling thread; its refused
// submissions are reported apart as well.
template <class Intake, class = void>
struct CountsRefusals : std::false_type {
};
template <class Intake>
struct CountsRefusals<Intake, std::void_t<decltype(Intake::refusedHere())>> : std::true_type {
};

template <class Intake, bool sparse>
void intake(benchmark::State& state)
{
    std::uint64_t* const samples = latency.forThread(state.thread_index());
    std::size_t next = 0;
    for (auto _ : state) {
        std::uint64_t refusedBeforeThis = 0;
        if constexpr (CountsRefusals<Intake>::value) {
            refusedBeforeThis = Intake::refusedHere();
        }
        const auto start = tscNow();
        Intake::submit();
        const std::uint64_t took = tscNow() - start;
        if constexpr (CountsRefusals<Intake>::value) {
            samples[next++] = Intake::refusedHere() != refusedBeforeThis ? LatencySamples::refused(took) : took;
        } else {
            samples[next++] = took;
        }
        if constexpr (sparse) {
            spinFor(sparseGap);
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        latency.report(state);
    }
}

// A Setup sees the run's thread count but not its iteration count.
template <class Intake, benchmark::IterationCount iterations>
void prepare(const benchmark::State& state)
{
    Intake::drain();
    latency.prepare(state.threads(), iterations);
}

template <class Intake>
void settle(const benchmark::State&)
{
    Intake::drain();
}

constexpr benchmark::IterationCount backToBackIterations = 100000;
constexpr benchmark::IterationCount sparseIterations = 10000;

template <class Intake>
void registerIntake(const std::string& name)
{
    for (const int threads : {1, 8}) {
        benchmark::RegisterBenchmark(("intake/" + name + "/back_to_back").c_str(), &intake<Intake, false>)
            ->Threads(threads)
            ->Iterations(backToBackIterations)
            ->UseRealTime()
            ->Setup(&prepare<Intake, backToBackIterations>)
            ->Teardown(&settle<Intake>);
        benchmark::RegisterBenchmark(("intake/" + name + "/sparse").c_str(), &intake<Intake, true>)
            ->Threads(threads)
            ->Iterations(sparseIterations)
            ->UseRealTime()
            ->Setup(&prepare<Intake, sparseIterations>)
            ->Teardown(&settle<Intake>);
    }
}

// 8 producers, each submitting `perProducer` back to back from a common start: accepted
// events (submitted less refused) per second of the producers' sending time, from the first
// submission to the last, which each producer stamps itself; per second until all are
// handled; refusals.
template <class Intake>
void throughput(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int producers = 8;
    constexpr int perProducer = 12'000;  // 96,000 in all: below the notice bound of 100,000
    static_assert(std::uint64_t{producers} * perProducer < prax::detail::noticeBound.messages);
    struct alignas(64) Sending {
        Clock::time_point first;
        Clock::time_point last;
    };
    std::vector<Sending> sending(producers);
    // The same threads for every round, as a host's threads: their blocks are recycled.
    std::atomic<int> round{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < producers; ++n) {
        threads.emplace_back([&, n] {
            for (int seen = 0;; ++seen) {
                while (round.load(std::memory_order_acquire) == seen) {
                    std::this_thread::yield();
                }
                if (round.load(std::memory_order_acquire) < 0) {
                    return;
                }
                sending[n].first = Clock::now();
                for (int i = 0; i < perProducer; ++i) {
                    Intake::submit();
                }
                sending[n].last = Clock::now();
                finished.fetch_add(1, std::memory_order_acq_rel);
            }
        });
    }
    // One round before: the first one a thread submits cuts its blocks from new slabs.
    const auto runRound = [&] {
        Intake::drain();
        finished.store(0);
        const auto start = Clock::now();
        round.fetch_add(1, std::memory_order_acq_rel);
        while (finished.load(std::memory_order_acquire) != producers) {
            std::this_thread::yield();
        }
        Intake::drain();
        const auto handled = Clock::now();
        // Not the time this thread saw the last one finish: it may have waited for a core.
        auto first = sending[0].first;
        auto last = sending[0].last;
        for (const Sending& producer : sending) {
            first = std::min(first, producer.first);
            last = std::max(last, producer.last);
        }
        return std::pair{std::chrono::duration<double>(last - first).count(),
                         std::chrono::duration<double>(handled - start).count()};
    };
    runRound();
    const std::uint64_t refusedAtStart = prax::detail::intakeBudget().refused();
    double untilHandled = 0;
    for (auto _ : state) {
        const auto [producing, handling] = runRound();
        state.SetIterationTime(producing);
        untilHandled += handling;
    }
    round.store(-1, std::memory_order_release);
    for (auto& thread : threads) {
        thread.join();
    }
    const std::uint64_t refused = prax::detail::intakeBudget().refused() - refusedAtStart;
    const auto accepted = static_cast<std::int64_t>(state.iterations() * producers * perProducer - refused);
    state.SetItemsProcessed(accepted);
    state.counters["handled_per_second"] = static_cast<double>(accepted) / untilHandled;
    state.counters["refused"] = static_cast<double>(refused);
}

template <class Intake>
void registerThroughput(const std::string& name)
{
    benchmark::RegisterBenchmark(("throughput/" + name + "/producers:8").c_str(), &throughput<Intake>)
        ->Iterations(10)
        ->UseManualTime();
}

// Heap growth (main arena, the submitting thread's) per function-usage notice queued
// behind a worker held inside a call. Run first: a slab freed by an earlier row is kept
// for reuse, and its bytes, already counted by the heap, would not show as growth.
void heapPerQueuedMessage(benchmark::State& state)
{
    constexpr int queued = 10000;
    for (auto _ : state) {
        collection->holdAtNextWarning([] { service.sendWarning("bench:hold", "holds the worker"); });
        const auto before = mallinfo2().uordblks;
        for (int i = 0; i < queued; ++i) {
            service.logFunctionUsage(functionPath);
        }
        const auto after = mallinfo2().uordblks;
        collection->release();
        drainWorker();
        state.counters["bytes_per_message"] = static_cast<double>(after - before) / queued;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    collection = std::make_shared<HoldableCollectionService>();
    prax::detail::setCollectionServiceFactory([] { return collection; });
    service.start();
    MutexDequeIntake mutexDequeIntake(&deliverToActor);
    mutexDeque = &mutexDequeIntake;
    SpdlogIntake spdlogIntake(prax::detail::noticeBound.messages);
    spdlogAsync = &spdlogIntake;
    tscTicksPerNanosecond();

    benchmark::RegisterBenchmark("intake/ours/heap_per_queued_function_usage", &heapPerQueuedMessage)->Iterations(1);
    registerIntake<OurIntake>("ours");
    registerIntake<MutexDeque>("mutex_deque_cv");
    registerIntake<Spdlog>("spdlog_async");
    registerIntake<Floor>("floor");
    registerThroughput<OurIntake>("ours");
    registerThroughput<MutexDeque>("mutex_deque_cv");
    registerThroughput<Spdlog>("spdlog_async");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    service.stop();
    return 0;
}
