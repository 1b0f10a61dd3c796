// SPDX-License-Identifier: MIT
// A host that forks while the service runs: right after start, as the worker takes up the
// session start, and in the middle of a busy session whose posts a slow collector holds up.
// In the child the service is not running: every operation returns at once (stop too,
// without waiting for a worker that stayed in the parent), and nothing the child hands it
// is posted; the child then exits as a program does, promptly. The parent goes on as if
// nothing had happened: its whole session reaches the collector. The library is the built
// one, loaded with dlopen; each case runs 20 times.
#include "collector/Collector.hpp"
#include "support/freshProcess.hpp"
#include "support/runInForkedChild.hpp"
#include "support/scratchFile.hpp"
#include <krprax/host/notifications.hpp>
#include <krprax/host/prax_service.hpp>
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <tuple>

namespace {

using namespace std::chrono_literals;
using krprax::collector::Collector;
using krprax::collector::Fault;
using krprax::test::exitForkedChild;
using krprax::test::failInForkedChild;
using krprax::test::requireThat;
using krprax::test::runInForkedChild;
using Clock = std::chrono::steady_clock;

// Each post takes this long, so that the worker is inside one at the fork.
constexpr auto postDelay = 25ms;
constexpr int warningsBeforeFork = 6;
constexpr int warningsAfterFork = 3;
// Generous: these catch hangs, not slowness.
constexpr auto childDeadline = 20s;
constexpr auto deliveryDeadline = 30s;
// Well inside stop's one-second wait for the worker, which the child must not wait out.
constexpr auto childOperationsBound = 500ms;

enum class Moment {
    RightAfterStart,  // the worker is taking up the session start: product facts, first connection
    MidSession,       // the worker is inside a post, more events queued behind it
};

// Everything the host can do with the service, in the child, each once; the session stop
// first, since it asks the host for product facts that the worker may have been reading.
// Then the child exits as a program does, running every exit-time handler.
[[noreturn]] void useServiceInChild(prax::detail::PRAXService& service)
{
    const auto begin = Clock::now();
    service.sendSessionStop();
    service.sendSessionStart();
    service.sendWarning("child:warning", "sent in the forked child");
    service.sendUnhandledError("child:error", "raised in the forked child", "childFunction");
    service.sendStartupTiming(1, "child:timing", 1.0, 2.0, 3.0);
    service.logFunctionUsage("child/function.m");
    service.sendUpdate("child:update");
    krprax::platform::issueWarning(builtins::Warning("child:hooked", u"issued in the forked child", false));
    service.connectCallbacks();
    service.start();
    service.stop();
    if (Clock::now() - begin >= childOperationsBound) {
        failInForkedChild("the service's operations did not return at once");
    }
    exitForkedChild();
}

void forkAndGoOn(Moment moment)
{
    Collector collector;
    const std::string caFile = krprax::test::scratchFile("fork_ca");
    collector.writeCaFile(caFile);
    krprax::platform::HttpClientOptions options;
    options.caFile = caFile;
    krprax::platform::setHttpClientOptions(options);
    ::setenv("KR_WS_UDC_OVERRIDE", collector.udcBaseUrl().c_str(), 1);
    ::setenv("KR_WS_PRAX_OVERRIDE", collector.praxBaseUrl().c_str(), 1);
    krprax::platform::FrontEndAnswers answers;
    answers.sessionKey = "fork-session";
    krprax::platform::setFrontEnd(answers);
    collector.setEventsFault(Fault::Delay, 200, postDelay);

    void* library = ::dlopen(KRPRAX_IMPL_PATH, RTLD_NOW | RTLD_LOCAL);
    requireThat(library != nullptr, "dlopen failed");
    const auto load = reinterpret_cast<PraxLoadServiceImplFn>(::dlsym(library, "praxLoadServiceImpl"));
    requireThat(load != nullptr, "no entry function");
    prax::detail::PRAXService* const service = load();
    krprax::platform::registerService(service);
    service->start();
    service->connectCallbacks();

    std::size_t sent = 1;
    service->sendSessionStart();
    if (moment == Moment::MidSession) {
        for (int n = 0; n < warningsBeforeFork; ++n) {
            service->sendWarning("parent:before", "queued before the fork");
        }
        sent += warningsBeforeFork;
        requireThat(collector.waitForEvents(2, deliveryDeadline), "the session did not get going");
    }

    requireThat(runInForkedChild([service] { useServiceInChild(*service); }, childDeadline),
                "the forked child failed (see above)");

    for (int n = 0; n < warningsAfterFork; ++n) {
        service->sendWarning("parent:after", "sent after the fork");
    }
    service->sendSessionStop();
    sent += warningsAfterFork + 1;
    requireThat(collector.waitForEvents(sent, deliveryDeadline), "the parent's session did not arrive complete");
    service->stop();

    const auto events = collector.events();
    requireThat(events.size() == sent, "more events arrived than the parent sent");
    requireThat(events.front().eventKey == "KAVLOR_PRAX_STARTUP_DATA" &&
                    events.back().eventKey == "KAVLOR_PRAX_SHUTDOWN_DATA",
                "the parent's session is out of order");
    for (const auto& event : events) {
        requireThat(event.eventData.find("child") == std::string::npos, "the child's event was posted");
    }
    krprax::platform::registerService(nullptr);
    delete service;
}

class ForkWhileBusy : public testing::TestWithParam<std::tuple<Moment, int>> {};

TEST_P(ForkWhileBusy, TheChildsServiceIsNotRunningAndTheParentsSessionArrivesComplete)
{
    const Moment moment = std::get<0>(GetParam());
    EXPECT_IN_FRESH_PROCESS([moment] { forkAndGoOn(moment); });
}

// A fork meets the worker at a different point each time: every case 20 times.
INSTANTIATE_TEST_SUITE_P(Moments, ForkWhileBusy,
                         testing::Combine(testing::Values(Moment::RightAfterStart, Moment::MidSession),
                                          testing::Range(0, 20)),
                         [](const testing::TestParamInfo<std::tuple<Moment, int>>& info) {
                             const char* const moment =
                                 std::get<0>(info.param) == Moment::RightAfterStart ? "RightAfterStart" : "MidSession";
                             return std::string(moment) + "_run" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
