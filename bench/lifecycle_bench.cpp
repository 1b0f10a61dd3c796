// SPDX-License-Identifier: MIT
// The worker at rest and at stop. Idle: context switches of every thread of the process but
// the measuring one over 5 s, after 1 s of settling, with a started service that has
// handled one event (a worker polling on a timer shows here). Stop: the time of stop() with
// nothing queued and the worker asleep, beside the mutex + deque + condition-variable
// consumer's stop (flag, notify, join). Stop runs once per process, so each of our samples
// is taken in a child process of its own, forked before this process has any other thread.
#include "actor/Messages.hpp"
#include "service/CollectionServiceFactory.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "support/HoldableCollectionService.hpp"
#include "support/MutexDequeIntake.hpp"
#include "support/measuredInChild.hpp"
#include "support/smokeRun.hpp"
#include <krprax/host/exchange.hpp>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using foundation::msg_svc::exchange::Address;
using foundation::msg_svc::exchange::ExchangeApi;
using Clock = std::chrono::steady_clock;

int stopSamples()
{
    return krprax::bench::smokeRun() ? 2 : 15;
}
// Longer than the worker lingers after a batch, so it is asleep when stop comes.
constexpr auto restBeforeStop = 50ms;

std::uint64_t switchesOfOtherThreads()
{
    const std::string self = std::to_string(syscall(SYS_gettid));
    std::uint64_t total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) {
            continue;
        }
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.find("ctxt_switches:") != std::string::npos) {
                total += std::stoull(line.substr(line.find(':') + 1));
            }
        }
    }
    return total;
}

// A started service whose worker has handled one event.
prax::detail::PRAXServiceImpl& startedService()
{
    static prax::detail::PRAXServiceImpl service;
    prax::detail::setCollectionServiceFactory(
        [] { return std::make_shared<krprax::bench::HoldableCollectionService>(); });
    service.start();
    service.logFunctionUsage("toolbox/signal/signal/fft.m");
    ExchangeApi::submitWithReply(boost::make_shared<const prax::StartMessage>(),
                                 Address(ExchangeApi::instance()->exchangeName(), prax::actorName))
        .get();
    return service;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One sample in a child process: the nanoseconds our stop took.
double oursStopSample()
{
    const auto figures = krprax::bench::measuredInChild(1, [] {
        prax::detail::PRAXServiceImpl& service = startedService();
        std::this_thread::sleep_for(restBeforeStop);
        const auto start = Clock::now();
        service.stop();
        return std::vector<double>{std::chrono::duration<double, std::nano>(Clock::now() - start).count()};
    });
    if (!figures) {
        throw std::runtime_error("the stop sample's process failed");
    }
    return figures->front();
}

void oursStop(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<double> samples;
        for (int n = 0; n < stopSamples(); ++n) {
            samples.push_back(oursStopSample());
        }
        state.counters["median_ns"] = median(samples);
        state.counters["max_ns"] = *std::max_element(samples.begin(), samples.end());
    }
}

void baselineStop(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<double> samples;
        for (int n = 0; n < stopSamples(); ++n) {
            auto intake = std::make_unique<krprax::bench::MutexDequeIntake>([](const auto&) {});
            intake->submit(boost::make_shared<const prax::LogFunctionUsageMessage>("toolbox/signal/signal/fft.m"));
            intake->drain();
            std::this_thread::sleep_for(restBeforeStop);
            const auto start = Clock::now();
            intake.reset();
            samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        }
        state.counters["median_ns"] = median(samples);
        state.counters["max_ns"] = *std::max_element(samples.begin(), samples.end());
    }
}

// Last: it starts the service in this process.
void idleSwitches(benchmark::State& state)
{
    startedService();
    const bool smoke = krprax::bench::smokeRun();
    const std::chrono::milliseconds settling = smoke ? 10ms : 1s;
    const std::chrono::milliseconds window = smoke ? 100ms : 5s;
    for (auto _ : state) {
        std::this_thread::sleep_for(settling);
        const std::uint64_t before = switchesOfOtherThreads();
        std::this_thread::sleep_for(window);
        state.counters["context_switches"] = static_cast<double>(switchesOfOtherThreads() - before);
    }
    // The table names the spell it was measured over, the smoke run's shorter one too.
    state.counters["settling_s"] = std::chrono::duration<double>(settling).count();
    state.counters["window_s"] = std::chrono::duration<double>(window).count();
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("stop/ours/nothing_queued", &oursStop)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("stop/mutex_deque_cv/nothing_queued", &baselineStop)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("idle/ours/context_switches_over_5s", &idleSwitches)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stop is process-wide: any service object stops the one worker.
    prax::detail::PRAXServiceImpl().stop();
    return 0;
}
