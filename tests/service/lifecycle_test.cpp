// SPDX-License-Identifier: MIT
// The process-wide lifecycle of start and stop. Each scenario runs in a fresh process,
// since start and stop run their bodies at most once per process.
#include "actor/Messages.hpp"
#include "service/CollectionServiceFactory.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "support/RecordingCollectionService.hpp"
#include "support/freshProcess.hpp"
#include "support/workerThread.hpp"
#include <krprax/platform/control.hpp>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using foundation::msg_svc::exchange::Address;
using foundation::msg_svc::exchange::ExchangeApi;
using krprax::test::RecordingCollectionService;
using krprax::test::requireThat;
using prax::detail::PRAXServiceImpl;
using namespace std::chrono_literals;

// Makes start use `collection`, counting how often it asked for one.
void useCollectionService(const std::shared_ptr<RecordingCollectionService>& collection, int& creations)
{
    // The counter is captured by reference and must outlive each use of the factory. The
    // collection is captured as a shared_ptr and so kept alive.
    prax::detail::setCollectionServiceFactory([collection, &creations] {
        ++creations;
        return collection;
    });
}

std::uint64_t dropped()
{
    // A running total of the exchange. The tests take a reading beforehand and compare the
    // difference, not the total.
    return ExchangeApi::instance()->droppedMessages();
}

TEST(Lifecycle, StopBeforeStartMakesEveryLaterStartANoOp)
{
    EXPECT_IN_FRESH_PROCESS([] {
        const auto collection = std::make_shared<RecordingCollectionService>();
        int creations = 0;
        useCollectionService(collection, creations);
        PRAXServiceImpl service;

        // A stop with nothing to stop still uses up the lifecycle, so both starts below return
        // without making anything.
        service.stop();
        service.start();
        service.start();

        requireThat(creations == 0, "start after stop created a collection service");
        const auto droppedBefore = dropped();
        service.sendWarning("W", "nobody listens");
        // One more drop means that the warning found no queue to go to.
        requireThat(dropped() == droppedBefore + 1, "a queue was registered after stop");
    });
}

TEST(Lifecycle, ObjectsFromSeveralEntryCallsShareOneWorkerThatOutlivesThem)
{
    EXPECT_IN_FRESH_PROCESS([] {
        const auto collection = std::make_shared<RecordingCollectionService>();
        int creations = 0;
        useCollectionService(collection, creations);
        // Plain pointers, since the test deletes the first object halfway and goes on with the
        // second.
        auto* first = new PRAXServiceImpl();
        auto* second = new PRAXServiceImpl();

        first->start();
        second->start();
        first->start();
        // Three start calls on two objects asked the factory once, so the guard belongs to the
        // process and not to the object.
        requireThat(creations == 1, "a second start created another collection service");

        delete first;
        second->sendWarning("W1", "after the first object was deleted");
        requireThat(collection->waitForCalls(1), "deleting an object stopped the worker");

        second->sendWarning("W2", "queued before stop");
        second->sendWarning("W3", "queued before stop");
        second->stop();
        // No waitForCalls is needed here: stop waits for the worker, which first handles W2 and
        // W3, so W1 to W3 are on record when it returns.
        requireThat(collection->calls().size() == 3, "stop returned before the worker had ended");
        second->stop();
        second->start();
        requireThat(creations == 1, "start after stop created a collection service");

        const auto droppedBefore = dropped();
        second->sendWarning("W4", "after stop");
        requireThat(dropped() == droppedBefore + 1, "the queue is still registered after stop");
        delete second;
    });
}

TEST(Lifecycle, StopLetsGoOfAWorkerBusyForMoreThanOneSecond)
{
    EXPECT_IN_FRESH_PROCESS([] {
        const auto collection = std::make_shared<RecordingCollectionService>();
        int creations = 0;
        useCollectionService(collection, creations);
        PRAXServiceImpl service;
        service.start();
        collection->holdCalls();
        service.sendWarning("W", "keeps the worker busy");
        requireThat(collection->waitUntilHeld(), "the worker never took the message");

        const auto began = std::chrono::steady_clock::now();
        std::atomic<bool> stopReturned{false};
        // stop runs on a thread of its own, so that this one can call start while stop is still
        // waiting for the held worker.
        std::thread stopper([&] {
            service.stop();
            stopReturned = true;
        });
        // A completed start does not wait for the lifecycle mutex that stop holds.
        service.start();
        // The worker stays held until release below, so stop has to wait out its bound. Had start
        // waited for stop, the flag would be set by now.
        requireThat(!stopReturned, "start waited for the running stop");
        stopper.join();
        const auto waited = std::chrono::steady_clock::now() - began;
        requireThat(waited >= std::chrono::seconds(1), "stop did not wait for the worker");
        // The call is still held at this point, so stop can only have returned by giving up on the
        // worker. The two limits place that moment between one and three seconds.
        requireThat(waited < std::chrono::seconds(3), "stop waited far longer than one second");

        // The detached worker finishes its message and handles nothing after it.
        collection->release();
        // A message with a reply shows what became of it: if it is destroyed unhandled, its
        // promise goes with it, and the waiting future throws broken_promise.
        auto late = ExchangeApi::submitWithReply(boost::make_shared<const prax::StartMessage>(),
                                                 Address(ExchangeApi::instance()->exchangeName(), prax::actorName));
        bool dropped = false;
        try {
            late.get();
        } catch (const boost::broken_promise&) {
            dropped = true;
        }
        requireThat(dropped, "the worker went on delivering after the terminate message");
        requireThat(creations == 1, "start ran again after stop");
    });
}

TEST(Lifecycle, AFailingCollectionServiceLeavesTheServiceNotStartedSoALaterStartSucceeds)
{
    EXPECT_IN_FRESH_PROCESS([] {
        const auto collection = std::make_shared<RecordingCollectionService>();
        int attempts = 0;
        // Throws on the first call and delivers on the second, so a single factory serves both the
        // failing start and the retry.
        prax::detail::setCollectionServiceFactory([&]() -> std::shared_ptr<UsageDataCollectionService> {
            if (++attempts == 1) {
                throw std::runtime_error("no settings yet");
            }
            return collection;
        });
        PRAXServiceImpl service;

        std::string failure;
        try {
            service.start();
        } catch (const std::runtime_error& error) {
            failure = error.what();
        }
        // Comparing the whole text shows that the exception was neither wrapped nor reworded on
        // its way through start.
        requireThat(failure == "no settings yet", "the factory's exception did not reach the caller unchanged");

        service.start();
        // A start that throws does not use up the one run per process, so the second call asks the
        // factory again.
        requireThat(attempts == 2, "the second start did not run again");
        service.sendWarning("W", "after the retry");
        requireThat(collection->waitForCalls(1), "the retried start has no working worker");
        service.stop();
    });
}

// A started service over a recording collection service, with level 1 of "prax" captured.
struct StartedWithLog {
    // The members are built before this body runs, so the capture is already in place when start
    // logs. The mask is set before start for the same reason.
    StartedWithLog()
    {
        useCollectionService(collection, creations);
        krprax::platform::setLoggerMask("prax", 1);
        service.start();
    }

    std::shared_ptr<RecordingCollectionService> collection = std::make_shared<RecordingCollectionService>();
    krprax::platform::LogCapture capture;
    PRAXServiceImpl service;
    // The factory refers to this counter, so the object has to stay where it was built while the
    // factory can be called.
    int creations = 0;
};

TEST(Lifecycle, AWorkerStillBusyAtStopsBoundIsLetGoAndHandlesWhatWasQueuedBeforeStopButNothingAfter)
{
    EXPECT_IN_FRESH_PROCESS([] {
        StartedWithLog started;
        started.collection->holdCalls();
        started.service.sendWarning("W", "keeps the worker busy");
        requireThat(started.collection->waitUntilHeld(), "the worker never took the message");
        // Together with the held warning before and the session stop after, these make 1 + 1000 +
        // 1 = 1002 messages queued before stop.
        for (int n = 0; n < 1000; ++n) {
            started.service.sendWarning("queued", "behind the busy one");
        }
        started.service.sendSessionStop();

        started.service.stop();
        const std::string log = started.capture.text();
        requireThat(started.capture.count("was let go; it goes on with what was queued before stop") == 1,
                    "not logged once:\n" + log);
        // Sent after stop, so it must not be handled: it would make the count 1003 and take the
        // last place from the session stop.
        started.service.sendWarning("late", "after stop");

        started.collection->release();
        // Waiting for the thread to end makes the record final. Waiting for 1002 calls would miss
        // one that came later.
        requireThat(krprax::test::waitUntilWorkerEnded(20s), "the let-go worker did not end");
        const auto calls = started.collection->calls();
        requireThat(calls.size() == 1002, "the let-go worker handled " + std::to_string(calls.size()) +
                                              " messages, not the 1002 queued before stop");
        // rfind with position 0 tests for a prefix. The session stop was queued last, so finding
        // it last shows that the order held.
        requireThat(calls.back().rfind("logSessionStop(", 0) == 0, "the session stop was not handled last");
    });
}

TEST(Lifecycle, AnIdleWorkerBlocksWithoutATimeOutUntilASubmissionWakesItAndStopEndsIt)
{
    EXPECT_IN_FRESH_PROCESS([] {
        StartedWithLog started;
        started.service.sendWarning("W", "the last event before the idle spell");
        requireThat(started.collection->waitForCalls(1), "the warning was not handled");
        const auto worker = krprax::test::workerThreadId();
        requireThat(worker.has_value(), "no thread carries the worker's name");
        // The count below is taken only once the worker sleeps, as its way into the wait would
        // itself add context switches.
        requireThat(krprax::test::waitUntilBlockedWithoutTimeOut(*worker, 10s),
                    "the idle worker never blocked without a time-out");

        // The idle spell under test, longer than any polling tick would be: nothing may run.
        const auto switchesBefore = krprax::test::contextSwitches(*worker);
        std::mutex mutex;
        std::condition_variable never;
        std::unique_lock lock(mutex);
        // Nobody notifies, and the predicate stays false, so a spurious wake-up cannot cut the 300
        // ms short.
        never.wait_for(lock, 300ms, [] { return false; });
        // A blocked thread cannot run without being switched in, so an unchanged count means that
        // it slept through the whole spell.
        requireThat(krprax::test::contextSwitches(*worker) == switchesBefore, "the idle worker woke up");
        requireThat(krprax::test::blockedWithoutTimeOut(*worker), "the idle worker left its wait");

        // Nothing but a submission can end that wait, and a plain one does.
        started.service.sendWarning("W", "the first event after the idle spell");
        requireThat(started.collection->waitForCalls(2), "the event after the idle spell did not wake the worker");
        requireThat(krprax::test::waitUntilBlockedWithoutTimeOut(*worker, 10s), "the worker did not go back to sleep");
        started.service.stop();
        // An idle worker ends within stop's bound, so the message about letting it go must be
        // absent.
        requireThat(!started.capture.contains("was let go"), "stop let the idle worker go:\n" + started.capture.text());
        requireThat(krprax::test::waitUntilWorkerEnded(10s), "the worker is still there after stop");
    });
}

// How start fails, how the cause is mended, and what the failure says.
struct StartFailure {
    const char* name;
    // Plain function pointers take lambdas without captures as well as named functions, and can be
    // compared, which the sanitizer check in the test relies on.
    void (*cause)();
    void (*mend)();
    // Only a part of the exception's text: the test searches for it and does not compare the
    // whole.
    const char* error;
};

// Room for the collection service, none for the worker's stack.
rlimit addressSpaceBefore{};

// Caps the address space just above what the process uses now, so that a large new mapping, such
// as a thread's stack, fails while small allocations still succeed.
void limitAddressSpace()
{
    std::ifstream status("/proc/self/status");
    std::uint64_t sizeKiB = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            // "VmSize:" has seven characters. stoull skips the blanks after it and stops at the
            // unit, so "VmSize:   100000 kB" gives 100000.
            sizeKiB = std::stoull(line.substr(7));
        }
    }
    getrlimit(RLIMIT_AS, &addressSpaceBefore);
    // The size is turned from KiB into bytes and 4 MiB are added: 100000 KiB gives 102,400,000 +
    // 4,194,304 = 106,594,304. Only the soft limit drops. The hard one stays, so the old value can
    // be set again without privileges.
    const rlimit limited{(sizeKiB << 10) + (std::uint64_t{4} << 20), addressSpaceBefore.rlim_max};
    requireThat(setrlimit(RLIMIT_AS, &limited) == 0, "the address space could not be limited");
}

void restoreAddressSpace()
{
    setrlimit(RLIMIT_AS, &addressSpaceBefore);
}

class LifecycleStartFailure : public testing::TestWithParam<StartFailure> {};

TEST_P(LifecycleStartFailure, FailsStartWithAnErrorDropsEventsAndALaterStartSucceeds)
{
    const StartFailure failure = GetParam();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (failure.cause == &limitAddressSpace) {
        GTEST_SKIP() << "the sanitizers' own mappings cannot live under a tight address-space limit";
    }
#endif
    EXPECT_IN_FRESH_PROCESS([failure] {
        PRAXServiceImpl service;
        failure.cause();
        std::string error;
        try {
            service.start();
        } catch (const std::exception& caught) {
            error = caught.what();
        }
        // The cause is removed before the result is checked, so that building the message and the
        // rest of the scenario run under normal conditions.
        failure.mend();
        requireThat(error.find(failure.error) != std::string::npos, "start failed otherwise: \"" + error + "\"");

        const std::uint64_t droppedBefore = dropped();
        service.sendWarning("W", "while nothing runs");
        // The failed start left no queue behind, so the event is dropped at once and does not pile
        // up unhandled.
        requireThat(dropped() == droppedBefore + 1, "an event was kept for a worker that does not exist");

        // The same object starts again in the same process, so whatever the failed attempt had set
        // up must not stand in the way.
        service.start();
        requireThat(krprax::test::workerThreadId().has_value(), "the later start made no worker");
        service.stop();
        requireThat(krprax::test::waitUntilWorkerEnded(10s), "the worker is still there after stop");
    });
}

// Each cause becomes a test of its own, and the last argument names it after the cause. GoogleTest
// needs these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Causes, LifecycleStartFailure,
    testing::Values(StartFailure{"EmptySettingsRoot", [] { krprax::platform::setSettingsRootUnavailable(true); },
                                 [] { krprax::platform::setSettingsRootUnavailable(false); }, "no settings root"},
                    StartFailure{"NoWorkerThread", &limitAddressSpace, &restoreAddressSpace, "thread_resource_error"}),
    [](const testing::TestParamInfo<StartFailure>& info) { return std::string(info.param.name); });

}  // namespace
