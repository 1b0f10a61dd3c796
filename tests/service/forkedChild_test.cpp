// SPDX-License-Identifier: MIT
// In a child that a host forks while the service runs, the service is not running: every
// event the child hands it, through the service object or the host's hooks, is dropped and
// counted before it reaches the intake or the exchange, and start and stop do nothing; its
// exit leaves the parent's queue alone. The parent's worker, held inside a call at the
// fork, then goes on with all it was sent.
#include "forkedChild/ForkedChild.hpp"
#include "host/exchange.hpp"
#include "platform/control.hpp"
#include "service/CollectionServiceFactory.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "service/intake/IntakeBudget.hpp"
#include "support/RecordingCollectionService.hpp"
#include "support/freshProcess.hpp"
#include "support/runInForkedChild.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>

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

}  // namespace
