// SPDX-License-Identifier: MIT
// A network stall while host threads keep reporting: the collector holds the worker's post,
// eight threads send function-usage notices. The queue stays within its documented bound
// (extra notices are dropped and counted, logged once per stall with the count when it
// ends), the warning sent meanwhile is neither dropped nor delayed on the host thread, and
// everything queued is handled once the stall ends. The default run is scaled down;
// scripts/stall.sh runs the full size (8 x 1,000,000 notices, a 30 s stall) through the
// KRPRAX_STALL_NOTICES_PER_THREAD and KRPRAX_STALL_SECONDS variables and reports the
// figures to the file named by KRPRAX_STALL_REPORT.
#include "collector/Collector.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "service/intake/IntakeBudget.hpp"
#include "support/freshProcess.hpp"
#include "support/scratchFile.hpp"
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using krprax::collector::Collector;
using krprax::collector::Fault;
using krprax::test::requireThat;
using prax::detail::intakeBudget;
using prax::detail::noticeBound;
using Clock = std::chrono::steady_clock;

constexpr int senderThreads = 8;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool heapIsMeasurable = false;  // shadow memory and quarantine swamp the figure
#else
constexpr bool heapIsMeasurable = true;
#endif

long environmentNumber(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

std::uint64_t peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

void floodDuringStall()
{
    const long perThread = environmentNumber("KRPRAX_STALL_NOTICES_PER_THREAD", 40'000);
    const auto stallAtLeast = std::chrono::seconds(environmentNumber("KRPRAX_STALL_SECONDS", 0));

    Collector collector;
    const std::string caFile = krprax::test::scratchFile("stall_ca");
    collector.writeCaFile(caFile);
    krprax::platform::HttpClientOptions options;
    options.caFile = caFile;
    options.requestTimeout = stallAtLeast + 120s;  // the stall ends when the collector answers
    krprax::platform::setHttpClientOptions(options);
    ::setenv("KR_WS_UDC_OVERRIDE", collector.udcBaseUrl().c_str(), 1);
    krprax::platform::setLoggerMask("prax", 1);
    krprax::platform::LogCapture capture;

    prax::detail::PRAXServiceImpl service;
    service.start();
    collector.setEventsFault(Fault::Hold);
    service.sendWarning("stall:first", "held by the collector");
    requireThat(collector.waitForRequests(1, 20s), "the first post never reached the collector");
    const auto stallBegin = Clock::now();
    const std::uint64_t residentBefore = peakResidentBytes();

    std::vector<std::thread> senders;
    for (int thread = 0; thread < senderThreads; ++thread) {
        senders.emplace_back([&service, thread, perThread] {
            const std::string path = "/opt/app/toolbox/stall/sender" + std::to_string(thread) + "/function.m";
            for (long n = 0; n < perThread; ++n) {
                service.logFunctionUsage(path);
            }
        });
    }
    // Another host thread meanwhile: its warning is taken at once and never dropped.
    const auto warningBegin = Clock::now();
    service.sendWarning("stall:during", "sent while the queue is full");
    const auto warningTook = Clock::now() - warningBegin;
    for (auto& sender : senders) {
        sender.join();
    }
    service.sendWarning("stall:after-flood", "sent once the queue is full");

    const std::uint64_t residentGrowth = peakResidentBytes() - residentBefore;
    const std::uint64_t sent = static_cast<std::uint64_t>(perThread) * senderThreads;
    const std::uint64_t queued = intakeBudget().queuedMessages();
    const std::uint64_t refused = intakeBudget().refused();
    // The measured figures, for scripts/stall.sh; the test's own verdict follows.
    const char* reportFile = std::getenv("KRPRAX_STALL_REPORT");
    std::FILE* report = reportFile != nullptr ? std::fopen(reportFile, "a") : nullptr;
    std::fprintf(report ? report : stdout,
                 "stall: %llu notices sent, %llu queued (%llu bytes charged), %llu dropped, peak RSS growth %llu KiB, "
                 "warning took %lld us\n",
                 static_cast<unsigned long long>(sent), static_cast<unsigned long long>(queued),
                 static_cast<unsigned long long>(intakeBudget().queuedBytes()),
                 static_cast<unsigned long long>(refused), static_cast<unsigned long long>(residentGrowth >> 10),
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(warningTook).count()));
    if (report) {
        std::fclose(report);
    }
    requireThat(warningTook < 1s, "a warning waited on the host thread during the stall");
    requireThat(queued <= noticeBound.messages + 3, "the queue grew past the notice bound");
    requireThat(intakeBudget().queuedBytes() <= noticeBound.bytes + 3 * 4096, "the queued bytes grew past the bound");
    requireThat(sent <= noticeBound.messages || refused > 0, "nothing was dropped past the bound");
    if (heapIsMeasurable) {
        requireThat(residentGrowth < noticeBound.bytes, "the heap grew past the bound during the stall");
    }
    requireThat(capture.count("Intake queue full") == 1, "the stall was not logged exactly once:\n" + capture.text());

    {  // A deadline, not a sleep: the full-size run keeps the stall up for its whole length.
        std::mutex mutex;
        std::condition_variable never;
        std::unique_lock lock(mutex);
        never.wait_until(lock, stallBegin + stallAtLeast, [] { return false; });
    }
    collector.setEventsFault(Fault::None);
    const std::string drained = "Intake queue drained: " + std::to_string(refused) + " messages were dropped";
    const bool drainLogged = capture.waitFor(drained, 60s);
    requireThat(drainLogged, "the end of the stall was not logged with its count:\n" + capture.text());
    service.sendWarning("stall:last", "sent after the stall");
    requireThat(collector.waitForEvents(4, 60s), "the warnings sent during the stall did not all arrive");
    std::vector<std::string> warnings;
    for (const auto& event : collector.events()) {
        warnings.push_back(event.payload.get<std::string>("kavlorPRAXWarning.warningId"));
    }
    requireThat(warnings == std::vector<std::string>{"stall:first", "stall:during", "stall:after-flood", "stall:last"},
                "the warnings did not arrive whole and in order");
    service.stop();
    requireThat(intakeBudget().queuedMessages() == 0 && intakeBudget().queuedBytes() == 0,
                "handled messages were not released from the budget");
}

TEST(Stall, QueueStaysBoundedTheHostStaysResponsiveAndEventsSurvive)
{
    EXPECT_IN_FRESH_PROCESS(floodDuringStall);
}

// Messages the exchange drops (no queue before start, or after stop) give their charge back,
// so reports made while no worker runs never use up the budget of the run that follows.
TEST(Stall, MessagesDroppedByTheExchangeGiveTheirChargeBack)
{
    EXPECT_IN_FRESH_PROCESS([] {
        prax::detail::PRAXServiceImpl service;
        for (std::uint64_t n = 0; n < noticeBound.messages + 10; ++n) {
            service.logFunctionUsage("/opt/app/toolbox/before/start.m");
        }
        service.sendWarning("stall:before-start", "dropped by the exchange");
        intakeBudget().returnUnusedQuota();  // this thread's quota is charged but holds nothing
        requireThat(intakeBudget().queuedMessages() == 0 && intakeBudget().queuedBytes() == 0,
                    "dropped messages kept their charge");
        requireThat(intakeBudget().refused() == 0, "the budget refused messages while nothing was queued");
    });
}

}  // namespace
