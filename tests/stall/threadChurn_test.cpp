// SPDX-License-Identifier: MIT
// A host that reports from short-lived threads while the collector is slow: 8,000 warnings,
// each from a thread of its own that ends right after it, behind a collector that takes
// 50 ms a post. What the queued warnings hold stays near what the intake bound charges for
// them, not a slab per thread; once stop has dropped the rest, the memory is back but for
// the spare slabs kept for reuse; and every warning is either posted or counted as dropped.
// The library is the built one, loaded with dlopen.
#include "collector/Collector.hpp"
#include "host/prax_service.hpp"
#include "platform/control.hpp"
#include "support/freshProcess.hpp"
#include "support/scratchFile.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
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
constexpr int senderThreads = 1000;
#else
constexpr bool residentIsMeasurable = true;
constexpr int senderThreads = 8000;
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

// Never destroyed: the let-go worker may still be inside a post while the process exits.
Collector& collector()
{
    static Collector* const instance = new Collector();
    return *instance;
}

// The number in "...; N queued messages were dropped", or -1.
long droppedInLog(const krprax::platform::LogCapture& capture)
{
    const std::string text = capture.text();
    const auto end = text.find(" queued messages were dropped");
    if (end == std::string::npos) {
        return -1;
    }
    const auto begin = text.rfind("; ", end);
    return std::stol(text.substr(begin + 2, end - begin - 2));
}

void warningsFromShortLivedThreads()
{
    const std::string caFile = krprax::test::scratchFile("churn_ca");
    collector().writeCaFile(caFile);
    krprax::platform::HttpClientOptions options;
    options.caFile = caFile;
    options.requestTimeout = 60s;
    krprax::platform::setHttpClientOptions(options);
    ::setenv("KR_WS_UDC_OVERRIDE", collector().udcBaseUrl().c_str(), 1);

    void* library = dlopen(KRPRAX_IMPL_PATH, RTLD_NOW | RTLD_LOCAL);
    requireThat(library != nullptr, "dlopen failed");
    const auto load = reinterpret_cast<PraxLoadServiceImplFn>(dlsym(library, "praxLoadServiceImpl"));
    requireThat(load != nullptr, "no entry function");
    prax::detail::PRAXService* const service = load();
    service->start();
    krprax::platform::setLoggerMask("prax", 1);
    krprax::platform::LogCapture capture;
    // The connection and the worker's own memory first, so that the figures below are the queue's.
    service->sendWarning("churn:first", "from the main thread");
    requireThat(collector().waitForEvents(1, 20s), "the first warning was not posted");
    collector().setEventsFault(Fault::Delay, 200, 50ms);
    const std::uint64_t residentBefore = statusBytes("VmRSS");
    auto m0 = mallinfo2();

    for (int n = 0; n < senderThreads; ++n) {
        std::thread([service] { service->sendWarning("churn:warning", "from a thread of its own"); }).join();
    }
    auto m1 = mallinfo2();
    std::fprintf(stderr, "DBG arena %zd used %zd hblkhd %zd\n", (ssize_t)(m1.arena - m0.arena),
                 (ssize_t)(m1.uordblks - m0.uordblks), (ssize_t)(m1.hblkhd - m0.hblkhd));
    const std::uint64_t peakGrowth = statusBytes("VmHWM") - std::min(residentBefore, statusBytes("VmHWM"));
    service->stop();
    const std::uint64_t heldGrowth = statusBytes("VmRSS") - std::min(residentBefore, statusBytes("VmRSS"));
    std::fprintf(stderr,
                 "churn: %d warnings from threads of their own: peak RSS growth %llu KiB, %llu KiB held after stop\n",
                 senderThreads, static_cast<unsigned long long>(peakGrowth >> 10),
                 static_cast<unsigned long long>(heldGrowth >> 10));

    const long dropped = droppedInLog(capture);
    requireThat(dropped > 0, "nothing logged as dropped:\n" + capture.text());
    // Each warning was either posted (the one in flight included) or dropped, never both.
    const auto posted = static_cast<std::size_t>(1 + senderThreads - dropped);
    requireThat(collector().waitForEvents(posted, 20s), "fewer posts than the log says were not dropped");
    requireThat(collector().events().size() == posted, "more posts than the log says were not dropped");
    if (residentIsMeasurable) {
        // Charged about 700 bytes each, 5.5 MiB for all of them.
        requireThat(peakGrowth < 40 * mib, "the queued warnings held " + std::to_string(peakGrowth >> 10) + " KiB");
        requireThat(heldGrowth < 24 * mib, "after stop " + std::to_string(heldGrowth >> 10) + " KiB stayed held");
    }
    delete service;
    std::exit(0);  // a real exit, with the let-go worker maybe still inside its last post
}

TEST(ThreadChurn, WarningsFromShortLivedThreadsHoldWhatTheyAreChargedAndAreAllPostedOrCounted)
{
    EXPECT_IN_FRESH_PROCESS(warningsFromShortLivedThreads);
}

}  // namespace
