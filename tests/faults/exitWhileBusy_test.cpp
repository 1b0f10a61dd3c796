// SPDX-License-Identifier: MIT
// A host that queues thousands of warnings against a collector that answers slowly or not
// at all, stops the service and exits: stop keeps its bound, the worker it lets go handles
// nothing more, what was dropped is logged once with its number, and the process exits
// with code 0 through a real exit (static destructors and atexit handlers run) while the
// worker may still be inside a post. The library is the built one, loaded with dlopen.
#include "actor/Messages.hpp"
#include "collector/Collector.hpp"
#include "host/prax_service.hpp"
#include "platform/control.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "support/freshProcess.hpp"
#include "support/scratchFile.hpp"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <tuple>

namespace {

using namespace std::chrono_literals;
using foundation::msg_svc::exchange::Address;
using foundation::msg_svc::exchange::ExchangeApi;
using krprax::collector::Collector;
using krprax::collector::Fault;
using krprax::test::requireThat;
using Clock = std::chrono::steady_clock;

constexpr int queuedWarnings = 8000;

struct SlowCollector {
    const char* name;
    Fault fault;
    std::chrono::milliseconds delay;
};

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

void queueStopAndExit(const SlowCollector& slow)
{
    void* library = dlopen(KRPRAX_IMPL_PATH, RTLD_NOW | RTLD_LOCAL);
    requireThat(library != nullptr, "dlopen failed");
    const auto load = reinterpret_cast<PraxLoadServiceImplFn>(dlsym(library, "praxLoadServiceImpl"));
    requireThat(load != nullptr, "no entry function");
    prax::detail::PRAXService* const service = load();
    // Before the collector exists: as in a host, the platform's client initialises OpenSSL
    // first, so OpenSSL's exit-time clean-up is never registered.
    service->start();
    postTo(collector(), 60s);
    krprax::platform::setLoggerMask("prax", 1);
    krprax::platform::LogCapture capture;
    collector().setEventsFault(slow.fault, 500, slow.delay);
    for (int n = 0; n < queuedWarnings; ++n) {
        service->sendWarning("exit:warning", "queued before stop");
    }
    service->sendSessionStop();
    const auto stopBegin = Clock::now();
    service->stop();
    requireThat(Clock::now() - stopBegin < 3s, "stop did not keep its bound");

    const long dropped = droppedInLog(capture);
    requireThat(dropped > 0, "nothing logged as dropped:\n" + capture.text());
    // Each message was either posted (the one in flight included) or dropped, never both.
    const auto posted = static_cast<std::size_t>(queuedWarnings + 1 - dropped);
    requireThat(collector().waitForEvents(posted, 20s), "fewer posts than the log says were not dropped");
    requireThat(collector().events().size() == posted, "the let-go worker went on posting");
    delete service;
    std::exit(0);  // a real exit, with the worker still inside its last post
}

class ExitWhileBusy : public testing::TestWithParam<std::tuple<SlowCollector, int>> {};

TEST_P(ExitWhileBusy, StopDropsWhatIsLeftLogsItsNumberAndTheProcessExitsCleanly)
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
