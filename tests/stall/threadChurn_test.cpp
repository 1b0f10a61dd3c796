// SPDX-License-Identifier: MIT
// A host that reports from short-lived threads while the collector is slow: 8,000 warnings,
// each from a thread of its own that ends right after it, behind a collector that takes
// 50 ms a post. What the queued warnings hold stays near what the intake bound charges for
// them, not a slab per thread; once the collector is quick again every warning is posted,
// and the memory is back but for the spare slabs kept for reuse (and the collector's page
// cache). The library is the built one, loaded with dlopen.
#include "collector/Collector.hpp"
#include "support/builtService.hpp"
#include "support/freshProcess.hpp"
#include "support/scratchFile.hpp"
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using krprax::collector::Collector;
using krprax::collector::Fault;
using krprax::test::requireThat;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool residentIsMeasurable = false;  // shadow memory and quarantine swamp the figure
constexpr int shortLivedThreads = 1000;
#else
constexpr bool residentIsMeasurable = true;
constexpr int shortLivedThreads = 8000;
#endif

constexpr std::uint64_t mib = std::uint64_t{1} << 20;

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::uint64_t statusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string name;
    std::uint64_t kib = 0;
    while (status >> name) {
        if (name == field + ":") {
            status >> kib;
            break;
        }
    }
    return kib * 1024;
}

std::uint64_t growthSince(std::uint64_t before, const std::string& field)
{
    const std::uint64_t now = statusBytes(field);
    return now - std::min(before, now);
}

void warningsFromShortLivedThreads()
{
    // A file: in memory, the collector's own store of 8,000 events would be most of the figure.
    krprax::collector::CollectorOptions collectorOptions;
    collectorOptions.database = krprax::test::scratchFile("churn_events.db");
    std::remove(collectorOptions.database.c_str());
    Collector collector(collectorOptions);
    const std::string caFile = krprax::test::scratchFile("churn_ca");
    collector.writeCaFile(caFile);
    krprax::platform::HttpClientOptions options;
    options.caFile = caFile;
    options.requestTimeout = 60s;
    krprax::platform::setHttpClientOptions(options);
    ::setenv("KR_WS_UDC_OVERRIDE", collector.udcBaseUrl().c_str(), 1);

    prax::detail::PRAXService& service = krprax::test::loadBuiltService();
    service.start();
    // The connection and the worker's own memory first, so that the figures below are the queue's.
    service.sendWarning("churn:first", "from the main thread");
    requireThat(collector.waitForEvents(1, 20s), "the first warning was not posted");
    collector.setEventsFault(Fault::Delay, 500, 50ms);
    const std::uint64_t residentBefore = statusBytes("VmRSS");

    for (int n = 0; n < shortLivedThreads; ++n) {
        std::thread([&service] { service.sendWarning("churn:warning", "from a thread of its own"); }).join();
    }
    const std::uint64_t peakGrowth = growthSince(residentBefore, "VmHWM");
    collector.setEventsFault(Fault::None);
    requireThat(collector.waitForEvents(1 + shortLivedThreads, 120s), "not every warning was posted");
    const std::uint64_t heldGrowth = growthSince(residentBefore, "VmRSS");
    service.stop();
    requireThat(collector.events().size() == 1 + static_cast<std::size_t>(shortLivedThreads),
                "a warning was posted twice");
    std::fprintf(stderr,
                 "churn: %d warnings from threads of their own: peak RSS growth %llu KiB, %llu KiB held "
                 "once all were posted\n",
                 shortLivedThreads, static_cast<unsigned long long>(peakGrowth >> 10),
                 static_cast<unsigned long long>(heldGrowth >> 10));
    if (residentIsMeasurable) {
        // Charged 432 bytes each, 3.3 MiB for all of them.
        requireThat(peakGrowth < 32 * mib, "the queued warnings held " + std::to_string(peakGrowth >> 10) + " KiB");
        requireThat(heldGrowth < 24 * mib,
                    "once posted, " + std::to_string(heldGrowth >> 10) + " KiB of them stayed held");
    }
}

TEST(ThreadChurn, WarningsFromShortLivedThreadsHoldWhatTheyAreChargedAndAreAllPosted)
{
    EXPECT_IN_FRESH_PROCESS(warningsFromShortLivedThreads);
}

}  // namespace
