// Cost, on the calling host thread, of one event operation: building its message and
// submitting it to the running worker, which drains the queue meanwhile into a collection
// service that only counts.
#include "actor/Messages.hpp"
#include "host/exchange.hpp"
#include "service/CollectionServiceFactory.hpp"
#include "service/PRAXServiceImpl.hpp"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace {

class CountingCollectionService : public UsageDataCollectionService {
public:
    void logSessionStart(const StartupData&) override { count(); }
    void logUnhandledError(const UnhandledErrorData&) override { count(); }
    void logWarning(const WarningData&) override { count(); }
    void logSessionStop(const ShutdownData&) override { count(); }
    void logStartupTiming(const StartupTimingData&) override { count(); }
    void logFunctionUsage(const FunctionUsageData&) override { count(); }

private:
    void count() { calls_.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<std::uint64_t> calls_{0};
};

prax::detail::PRAXServiceImpl service;

// Between runs: wait until the worker has handled everything submitted so far, so one
// run's backlog does not weigh on the next.
void drainWorker(const benchmark::State&)
{
    const auto exchange = foundation::msg_svc::exchange::ExchangeApi::instance();
    foundation::msg_svc::exchange::ExchangeApi::submitWithReply(
        boost::make_shared<const prax::StartMessage>(),
        foundation::msg_svc::exchange::Address(exchange->exchangeName(), prax::actorName))
        .get();
}

void sendWarning(benchmark::State& state)
{
    const std::string identifier = "Kestrelon:toolbox:deprecatedFunction";
    const std::string message = "This function will be removed in a future release.";
    for (auto _ : state) {
        service.sendWarning(identifier, message);
    }
    state.SetItemsProcessed(state.iterations());
}

void logFunctionUsage(benchmark::State& state)
{
    const std::string functionPath = "toolbox/signal/signal/fft.m";
    for (auto _ : state) {
        service.logFunctionUsage(functionPath);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(sendWarning)->Threads(1)->Threads(8)->UseRealTime()->Teardown(drainWorker);
BENCHMARK(logFunctionUsage)->Threads(1)->Threads(8)->UseRealTime()->Teardown(drainWorker);

}  // namespace

int main(int argc, char** argv)
{
    const auto collection = std::make_shared<CountingCollectionService>();
    prax::detail::setCollectionServiceFactory([collection] { return collection; });
    service.start();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    service.stop();
    return 0;
}
