// SPDX-License-Identifier: MIT
// A host that reports from short-lived threads while the collector is slow: 8,000 warnings,
// each from a thread of its own that ends right after it, behind a collector that takes
// 50 ms a post. What the queued warnings hold stays near what the intake bound charges for
// them, not a slab per thread; once the collector is quick again every warning is posted,
// and the memory is back but for the spare slabs kept for reuse (and the collector's page
// cache). And a burst of threads alive at once, each cutting from a slab of its own: once
// their warnings are posted, what stays is the spare slabs and what the heap has not given
// back yet, beside a control burst of the same threads that allocate 300 bytes instead. The
// library is the built one, loaded with dlopen.
#include "collector/Collector.hpp"
#include "support/builtService.hpp"
#include "support/freshProcess.hpp"
#include "support/scratchFile.hpp"
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using krprax::collector::Collector;
using krprax::collector::Fault;
using krprax::test::requireThat;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool residentIsMeasurable = false;  // shadow memory and quarantine swamp the figure
constexpr int shortLivedThreads = 1000;
constexpr int threadsAtOnce = 300;
#else
constexpr bool residentIsMeasurable = true;
constexpr int shortLivedThreads = 8000;
constexpr int threadsAtOnce = 3000;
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

// The heap's arenas in this process (the main one and one per group of threads, up to 8 per
// processor), as malloc_info lists them.
int heapArenas()
{
    char* text = nullptr;
    std::size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    if (stream == nullptr) {
        return 0;
    }
    malloc_info(0, stream);
    std::fclose(stream);
    int arenas = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) {
        ++arenas;
    }
    std::free(text);
    return arenas;
}

std::uint64_t growthSince(std::uint64_t before, const std::string& field)
{
    const std::uint64_t now = statusBytes(field);
    return now - std::min(before, now);
}

// A collector on a file (in memory, its own store of thousands of events would be most of
// the figures), which the built service posts to.
std::unique_ptr<Collector> fileCollector(const std::string& name)
{
    krprax::collector::CollectorOptions collectorOptions;
    collectorOptions.database = krprax::test::scratchFile(name + "_events.db");
    std::remove(collectorOptions.database.c_str());
    // What the bounds below measure is the library's memory, not the heap arenas of the
    // collector's threads, which take the posts in this process too.
    collectorOptions.serverThreads = 1;
    auto collector = std::make_unique<Collector>(collectorOptions);
    const std::string caFile = krprax::test::scratchFile(name + "_ca");
    collector->writeCaFile(caFile);
    krprax::platform::HttpClientOptions options;
    options.caFile = caFile;
    options.requestTimeout = 60s;
    krprax::platform::setHttpClientOptions(options);
    ::setenv("KR_WS_UDC_OVERRIDE", collector->udcBaseUrl().c_str(), 1);
    return collector;
}

void warningsFromShortLivedThreads()
{
    const std::unique_ptr<Collector> posted = fileCollector("churn");
    Collector& collector = *posted;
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

// Runs `work` on `threadsAtOnce` threads that are all alive before any of them ends.
template <class Work>
void onThreadsAliveAtOnce(const Work& work)
{
    std::mutex mutex;
    std::condition_variable changed;
    int done = 0;
    bool release = false;
    std::vector<std::thread> threads;
    for (int n = 0; n < threadsAtOnce; ++n) {
        threads.emplace_back([&] {
            work();
            std::unique_lock lock(mutex);
            ++done;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        });
    }
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done == threadsAtOnce; });
        release = true;
    }
    changed.notify_all();
    for (auto& thread : threads) {
        thread.join();
    }
}

void warningsFromABurstOfThreads()
{
    const std::unique_ptr<Collector> posted = fileCollector("burst");
    Collector& collector = *posted;
    prax::detail::PRAXService& service = krprax::test::loadBuiltService();
    service.start();
    service.sendWarning("burst:first", "from the main thread");
    requireThat(collector.waitForEvents(1, 20s), "the first warning was not posted");

    // The control first: the threads' stacks and heap arenas, which the burst then finds again.
    const std::uint64_t residentBefore = statusBytes("VmRSS");
    std::vector<void*> allocated(threadsAtOnce);
    std::atomic<int> next{0};
    onThreadsAliveAtOnce([&] { allocated[next++] = std::malloc(300); });
    for (void* memory : allocated) {
        std::free(memory);
    }
    const std::uint64_t controlGrowth = growthSince(residentBefore, "VmRSS");

    const std::uint64_t residentAfterControl = statusBytes("VmRSS");
    onThreadsAliveAtOnce([&service] { service.sendWarning("burst:warning", "from one of many threads at once"); });
    requireThat(collector.waitForEvents(1 + threadsAtOnce, 120s), "not every warning was posted");
    const std::uint64_t heldGrowth = growthSince(residentAfterControl, "VmRSS");
    const int arenas = residentIsMeasurable ? heapArenas() : 0;
    service.stop();
    std::fprintf(stderr,
                 "burst: %d threads at once: the control's 300-byte mallocs held %llu KiB, their warnings "
                 "%llu KiB more once all were posted (%d heap arenas)\n",
                 threadsAtOnce, static_cast<unsigned long long>(controlGrowth >> 10),
                 static_cast<unsigned long long>(heldGrowth >> 10), arenas);
    if (residentIsMeasurable) {
        // The library's slabs and the stand-in exchange's: 16 MiB kept and 4 MiB not yet given
        // back each; per thread the records of blocks and the arenas' partly used pages
        // (about 3.5 KiB measured). And the heap's own: an arena that shrinks its top after
        // the slabs freed there keeps the top pad (glibc's M_TOP_PAD, 128 KiB unless set), and
        // whether those pages are still resident depends on the order the slabs' last blocks
        // came home and their threads ended in, which load changes: up to 15 MiB over the
        // 120 arenas of 15 processors.
        constexpr std::uint64_t topPad = std::uint64_t{128} << 10;
        const std::uint64_t bound =
            2 * (16 + 4) * mib + 4096 * std::uint64_t{threadsAtOnce} + topPad * static_cast<std::uint64_t>(arenas);
        requireThat(heldGrowth <= bound, "once posted, the burst's warnings held " + std::to_string(heldGrowth >> 10) +
                                             " KiB beyond the control's, past the bound of " +
                                             std::to_string(bound >> 10) + " KiB");
    }
}

TEST(ThreadChurn, ABurstOfThreadsAliveAtOnceHoldsNoMoreThanTheBoundOnceItsWarningsArePosted)
{
    EXPECT_IN_FRESH_PROCESS(warningsFromABurstOfThreads);
}

}  // namespace
