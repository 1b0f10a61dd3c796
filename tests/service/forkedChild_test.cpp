// SPDX-License-Identifier: MIT
// In a child that a host forks while the service runs, the service is not running: every
// event the child hands it, through the service object or the host's hooks, is dropped and
// counted before it reaches the intake or the exchange, and start and stop do nothing; its
// exit leaves the parent's queue alone. The parent's worker, held inside a call at the
// fork, then goes on with all it was sent. A child forked before the service was ever in
// use (no start or stop begun, no host thread inside one of its calls) is a process like
// any other: its start starts a worker of its own, which handles what the child sends.
#include "service/CollectionServiceFactory.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "service/intake/IntakeBudget.hpp"
#include "shared/forkedChild/ForkedChild.hpp"
#include "support/RecordingCollectionService.hpp"
#include "support/freshProcess.hpp"
#include "support/runInForkedChild.hpp"
#include <krprax/host/exchange.hpp>
#include <krprax/host/frontend.hpp>
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

using foundation::msg_svc::exchange::ExchangeApi;
using krprax::test::exitForkedChild;
using krprax::test::failInForkedChild;
using krprax::test::RecordingCollectionService;
using krprax::test::requireThat;
using krprax::test::runInForkedChild;
using prax::detail::intakeBudget;
using prax::detail::PRAXServiceImpl;
using namespace std::chrono_literals;

// Hands over every kind of event once: the seven operations and the two hooks.
constexpr std::uint64_t eventsHandedOver = 9;

void handOverEveryEvent(PRAXServiceImpl& service)
{
    service.sendSessionStart();
    service.sendUnhandledError("child:error", "in the child", "childFunction");
    service.sendWarning("child:warning", "in the child");
    service.sendSessionStop();
    service.sendUpdate("child:update");
    service.sendStartupTiming(1, "child:timing", 1.0, 2.0, 3.0);
    service.logFunctionUsage("child/function.m");
    krprax::platform::issueWarning(builtins::Warning("child:hooked", u"in the child", false));
    krprax::platform::raiseUnhandledError(ErrorEnvelope("child:raised", "in the child", "childFunction"));
}

TEST(ForkedChild, DropsAndCountsEveryEventBeforeTheIntakeNeitherStartsNorStopsAndExitsAlone)
{
    // What the child's exit would log if it took the parent's queue for its own.
    EXPECT_IN_FRESH_PROCESS_SHOWING_NONE_OF("left undelivered", [] {
        krprax::platform::setLoggerMask("prax", 1);
        krprax::platform::setStderrLogging(true);
        const auto collection = std::make_shared<RecordingCollectionService>();
        prax::detail::setCollectionServiceFactory([collection] { return collection; });
        PRAXServiceImpl service;
        service.start();
        service.connectCallbacks();
        krprax::platform::registerService(&service);
        collection->holdCalls();
        service.sendWarning("parent:held", "the worker is inside this call at the fork");
        requireThat(collection->waitUntilHeld(), "the worker never took the message");
        service.sendWarning("parent:queued", "queued behind it");

        const std::uint64_t queued = intakeBudget().queuedMessages();
        const std::uint64_t dropped = ExchangeApi::instance()->droppedMessages();
        const bool childPassed = runInForkedChild(
            [&] {
                handOverEveryEvent(service);
                service.stop();
                service.start();
                service.stop();
                if (prax::util::eventsDroppedInForkedChild() != eventsHandedOver) {
                    failInForkedChild("not every event was counted as dropped");
                }
                if (intakeBudget().queuedMessages() != queued ||
                    ExchangeApi::instance()->droppedMessages() != dropped) {
                    failInForkedChild("an event reached the intake or the exchange");
                }
                exitForkedChild();
            },
            20s);
        requireThat(childPassed, "the forked child failed (see above)");

        requireThat(prax::util::eventsDroppedInForkedChild() == 0, "the parent counts drops of its own");
        collection->release();
        requireThat(collection->waitForCalls(2), "the parent's worker did not go on");
        service.sendWarning("parent:after", "after the fork");
        requireThat(collection->waitForCalls(3), "the parent's service stopped taking events");
        service.stop();
        krprax::platform::registerService(nullptr);
        requireThat(collection->calls().size() == 3, "the child's events reached the parent's worker");
    });
}

enum class BeforeTheFork {
    Nothing,                 // the service was never in use: the child starts and collects
    StartFailed,             // a start that failed before any thread: still NotStarted, the same
    Stopped,                 // a stop before any start: every later start does nothing
    InsideAHookBeforeStart,  // a host thread was inside a call, which may hold a lock
};

// Registered with the front end, so that the host's warning hook, before any start, forks
// from inside its call, as a host's own code there might.
class ForkingService final : public prax::detail::PRAXService {
public:
    explicit ForkingService(std::function<void()> inTheCall) : inTheCall_(std::move(inTheCall)) {}
    void start() override {}
    void connectCallbacks() override {}
    void stop() override {}
    void sendSessionStart() override {}
    void sendUnhandledError(const std::string&, const std::string&, const std::string&) override {}
    void sendWarning(const std::string&, const std::string&) override { inTheCall_(); }
    void sendSessionStop() override {}
    void sendUpdate(const std::string&) override {}
    void sendStartupTiming(std::uint64_t, const std::string&, double, double, double) override {}
    void logFunctionUsage(const std::string&) override {}

private:
    std::function<void()> inTheCall_;
};

// In the child: whether the service collects there, seen through a recording collection
// service that the child's start makes and its worker calls.
void checkTheChild(bool collects)
{
    const auto collection = std::make_shared<RecordingCollectionService>();
    prax::detail::setCollectionServiceFactory([collection] { return collection; });
    PRAXServiceImpl service;
    service.start();
    service.sendWarning("child:warning", "sent in the child");
    if (collects) {
        if (prax::util::inForkedChild()) {
            failInForkedChild("the child of a process that never started is marked");
        }
        if (!collection->waitForCalls(1, 10s) || collection->calls().size() != 1) {
            failInForkedChild("the child's own worker did not handle its warning");
        }
    } else if (!prax::util::inForkedChild() || prax::util::eventsDroppedInForkedChild() != 1 ||
               !collection->calls().empty()) {
        failInForkedChild("the child was not marked, or its warning went somewhere");
    }
    service.stop();
    exitForkedChild();
}

class ForkRule : public testing::TestWithParam<BeforeTheFork> {};

TEST_P(ForkRule, MarksTheChildOnlyOfAServiceThatWasInUse)
{
    const BeforeTheFork before = GetParam();
    EXPECT_IN_FRESH_PROCESS([before] {
        const bool collects = before == BeforeTheFork::Nothing || before == BeforeTheFork::StartFailed;
        const auto forkAndCheck = [collects] {
            requireThat(runInForkedChild([collects] { checkTheChild(collects); }, 20s),
                        "the forked child failed (see above)");
        };
        PRAXServiceImpl parent;
        switch (before) {
        case BeforeTheFork::Nothing: forkAndCheck(); break;
        case BeforeTheFork::StartFailed: {
            prax::detail::setCollectionServiceFactory(
                []() -> std::shared_ptr<UsageDataCollectionService> { throw std::runtime_error("no service"); });
            bool refused = false;
            try {
                parent.start();
            } catch (const std::runtime_error&) {
                refused = true;
            }
            requireThat(refused, "the failing start did not fail");
            forkAndCheck();
            break;
        }
        case BeforeTheFork::Stopped:
            parent.stop();
            forkAndCheck();
            break;
        case BeforeTheFork::InsideAHookBeforeStart: {
            ForkingService forking(forkAndCheck);
            parent.connectCallbacks();
            krprax::platform::registerService(&forking);
            krprax::platform::issueWarning(builtins::Warning("parent:hooked", u"forks inside the call", false));
            krprax::platform::registerService(nullptr);
            break;
        }
        }
        requireThat(!prax::util::inForkedChild(), "the parent marked itself");
    });
}

INSTANTIATE_TEST_SUITE_P(Moments, ForkRule,
                         testing::Values(BeforeTheFork::Nothing, BeforeTheFork::StartFailed, BeforeTheFork::Stopped,
                                         BeforeTheFork::InsideAHookBeforeStart),
                         [](const testing::TestParamInfo<BeforeTheFork>& info) {
                             switch (info.param) {
                             case BeforeTheFork::Nothing: return std::string("NeverInUse");
                             case BeforeTheFork::StartFailed: return std::string("StartFailedBeforeAnyThread");
                             case BeforeTheFork::Stopped: return std::string("StoppedBeforeStart");
                             case BeforeTheFork::InsideAHookBeforeStart: return std::string("InsideAHookBeforeStart");
                             }
                             return std::string();
                         });

}  // namespace
