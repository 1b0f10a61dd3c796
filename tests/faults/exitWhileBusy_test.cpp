// SPDX-License-Identifier: MIT
// A host that stops the service while the worker is busy with a slow or silent collector:
// stop keeps its bound and lets the worker go. A host that lives on gets everything queued
// before stop delivered; one that exits at once, through a real exit (static destructors
// and atexit handlers run), loses what was not posted yet, which is counted and logged
// once, and the process exits with code 0. The library is the built one, loaded with dlopen.
#include "actor/Messages.hpp"
#include "collector/Collector.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "support/builtService.hpp"
#include "support/freshProcess.hpp"
#include "support/scratchFile.hpp"
#include <krprax/platform/control.hpp>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;
using foundation::msg_svc::exchange::Address;
using foundation::msg_svc::exchange::ExchangeApi;
using krprax::collector::Collector;
using krprax::collector::Fault;
using krprax::test::requireThat;
using Clock = std::chrono::steady_clock;

constexpr int queuedWarnings = 8000;

// Never destroyed: a post may still be held while the process exits.
Collector& collector()
{
    static Collector* const instance = new Collector();
    return *instance;
}

void postTo(const Collector& target, std::chrono::milliseconds requestTimeout)
{
    const std::string caFile = krprax::test::scratchFile("exit_ca");
    target.writeCaFile(caFile);
    krprax::platform::HttpClientOptions options;
    options.caFile = caFile;
    options.requestTimeout = requestTimeout;
    krprax::platform::setHttpClientOptions(options);
    ::setenv("KR_WS_UDC_OVERRIDE", target.udcBaseUrl().c_str(), 1);
}

// The number in "...; N messages were left undelivered", or -1.
long undeliveredInLog(const std::string& text)
{
    const auto end = text.find(" messages were left undelivered");
    if (end == std::string::npos) {
        return -1;
    }
    const auto begin = text.rfind("; ", end);
    return std::stol(text.substr(begin + 2, end - begin - 2));
}

// What the check at exit compares. A pointer only: nothing of it is destroyed by the exit.
struct ExitAccount {
    krprax::platform::LogCapture capture;
    std::size_t sent;
    long undelivered;  // expected, or -1 for any number
};
ExitAccount* exitAccount = nullptr;

// Runs after the library's own exit-time handler: every message sent reached the collector
// or was counted as undelivered, and a post cut short may have done both.
void checkExitAccount()
{
    const std::string text = exitAccount->capture.text();
    const long undelivered = undeliveredInLog(text);
    requireThat(undelivered > 0, "nothing was logged as undelivered at exit:\n" + text);
    requireThat(exitAccount->undelivered < 0 || undelivered == exitAccount->undelivered,
                "a wrong number was logged as undelivered:\n" + text);
    const std::size_t accounted = collector().events().size() + static_cast<std::size_t>(undelivered);
    requireThat(accounted == exitAccount->sent || accounted == exitAccount->sent + 1,
                "received and undelivered do not add up to what was sent (" + std::to_string(accounted) + " of " +
                    std::to_string(exitAccount->sent) + "):\n" + text);
}

// Before start, so that the check runs after the handler the library registers there.
void checkAtExit(std::size_t sent, long undelivered = -1)
{
    krprax::platform::setLoggerMask("prax", 1);
    exitAccount = new ExitAccount{{}, sent, undelivered};
    requireThat(std::atexit(&checkExitAccount) == 0, "atexit failed");
}

void stopPastItsBound(prax::detail::PRAXService& service)
{
    krprax::platform::setLoggerMask("prax", 1);
    krprax::platform::LogCapture capture;
    const auto stopBegin = Clock::now();
    service.stop();
    const auto waited = Clock::now() - stopBegin;
    requireThat(waited >= 1s && waited < 3s, "stop did not keep its bound");
    requireThat(capture.contains("was let go"), "stop did not let the worker go:\n" + capture.text());
}

struct SlowCollector {
    const char* name;
    Fault fault;
    std::chrono::milliseconds delay;
};

void queueStopAndExit(const SlowCollector& slow)
{
    checkAtExit(queuedWarnings + 1);
    prax::detail::PRAXService& service = krprax::test::loadBuiltService();
    // Before the collector exists: as in a host, the platform's client initialises OpenSSL
    // first, so OpenSSL's exit-time clean-up is never registered.
    service.start();
    postTo(collector(), 60s);
    collector().setEventsFault(slow.fault, 500, slow.delay);
    for (int n = 0; n < queuedWarnings; ++n) {
        service.sendWarning("exit:warning", "queued before stop");
    }
    service.sendSessionStop();
    stopPastItsBound(service);
    std::exit(0);  // a real exit, with the worker still inside a post
}

class ExitWhileBusy : public testing::TestWithParam<std::tuple<SlowCollector, int>> {};

TEST_P(ExitWhileBusy, WhatIsLeftIsCountedOnceAndTheProcessExitsCleanly)
{
    const SlowCollector slow = std::get<0>(GetParam());
    EXPECT_IN_FRESH_PROCESS([slow] { queueStopAndExit(slow); });
}

// Each case three times: a fault of the exit path shows in some runs only.
INSTANTIATE_TEST_SUITE_P(Collectors, ExitWhileBusy,
                         testing::Combine(testing::Values(SlowCollector{"Answers50msLate", Fault::Delay, 50ms},
                                                          SlowCollector{"HoldsThePost", Fault::Hold, 0ms}),
                                          testing::Range(0, 3)),
                         [](const testing::TestParamInfo<std::tuple<SlowCollector, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_run" +
                                    std::to_string(std::get<1>(info.param));
                         });

// The session start is answered 2.5 s late; a warning and the session stop wait behind it
// when stop is called.
prax::detail::PRAXService& sessionBehindALateStart()
{
    prax::detail::PRAXService& service = krprax::test::loadBuiltService();
    service.start();
    postTo(collector(), 60s);
    collector().setEventsFault(Fault::Delay, 500, 2500ms);
    service.sendSessionStart();
    requireThat(collector().waitForEvents(1, 20s), "the session start was never posted");
    collector().setEventsFault(Fault::None);
    service.sendWarning("linger:warning", "queued behind the late session start");
    service.sendSessionStop();
    stopPastItsBound(service);
    return service;
}

TEST(StopPastItsBound, AHostThatLivesOnGetsWhatWasQueuedBeforeStop)
{
    EXPECT_IN_FRESH_PROCESS([] {
        sessionBehindALateStart();
        requireThat(collector().waitForEvents(3, 30s), "the let-go worker did not deliver what was queued");
        std::vector<std::string> keys;
        for (const auto& event : collector().events()) {
            keys.push_back(event.eventKey);
        }
        requireThat(keys == std::vector<std::string>{"KAVLOR_PRAX_STARTUP_DATA", "KAVLOR_PRAX_WARNING_DATA",
                                                     "KAVLOR_PRAX_SHUTDOWN_DATA"},
                    "the events arrived otherwise than queued");
    });
}

TEST(StopPastItsBound, AHostThatExitsRightAfterStopLosesWhatWasNotPostedCountedOnce)
{
    EXPECT_IN_FRESH_PROCESS([] {
        // The session start cut short, the warning and the session stop.
        checkAtExit(3, 3);
        sessionBehindALateStart();
        std::exit(0);
    });
}

TEST(StopWhilePosting, ASessionStopQueuedRightBeforeStopIsDeliveredWhenItsPostTakesWellUnderASecond)
{
    EXPECT_IN_FRESH_PROCESS([] {
        Collector fast;
        postTo(fast, 30s);
        krprax::platform::setLoggerMask("prax", 1);
        krprax::platform::LogCapture capture;
        prax::detail::PRAXServiceImpl service;
        service.start();
        // The connection is made beforehand, so the session stop's post costs its delay only.
        service.sendWarning("warm", "opens the connection");
        requireThat(fast.waitForEvents(1, 20s), "the first warning was not posted");
        ExchangeApi::submitWithReply(boost::make_shared<const prax::StartMessage>(),
                                     Address(ExchangeApi::instance()->exchangeName(), prax::actorName))
            .get();

        fast.setEventsFault(Fault::Delay, 500, 800ms);
        service.sendSessionStop();
        service.stop();
        requireThat(!capture.contains("was let go"), "stop let the worker go:\n" + capture.text());
        const auto events = fast.events();
        requireThat(events.size() == 2 && events.back().eventKey == "KAVLOR_PRAX_SHUTDOWN_DATA",
                    "the session stop was not delivered");
    });
}

}  // namespace
