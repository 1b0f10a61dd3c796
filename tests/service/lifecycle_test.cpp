// The process-wide lifecycle of start and stop. Each scenario runs in a fresh process,
// since start and stop run their bodies at most once per process.
#include "actor/Messages.hpp"
#include "service/CollectionServiceFactory.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "support/RecordingCollectionService.hpp"
#include "support/freshProcess.hpp"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using foundation::msg_svc::exchange::Address;
using foundation::msg_svc::exchange::ExchangeApi;
using krprax::test::RecordingCollectionService;
using krprax::test::requireThat;
using prax::detail::PRAXServiceImpl;

// Makes start use `collection`, counting how often it asked for one.
void useCollectionService(const std::shared_ptr<RecordingCollectionService>& collection, int& creations)
{
    prax::detail::setCollectionServiceFactory([collection, &creations] {
        ++creations;
        return collection;
    });
}

std::uint64_t dropped()
{
    return ExchangeApi::instance()->droppedMessages();
}

TEST(Lifecycle, StopBeforeStartMakesEveryLaterStartANoOp)
{
    EXPECT_IN_FRESH_PROCESS([] {
        const auto collection = std::make_shared<RecordingCollectionService>();
        int creations = 0;
        useCollectionService(collection, creations);
        PRAXServiceImpl service;

        service.stop();
        service.start();
        service.start();

        requireThat(creations == 0, "start after stop created a collection service");
        const auto droppedBefore = dropped();
        service.sendWarning("W", "nobody listens");
        requireThat(dropped() == droppedBefore + 1, "a queue was registered after stop");
    });
}

TEST(Lifecycle, ObjectsFromSeveralEntryCallsShareOneWorkerThatOutlivesThem)
{
    EXPECT_IN_FRESH_PROCESS([] {
        const auto collection = std::make_shared<RecordingCollectionService>();
        int creations = 0;
        useCollectionService(collection, creations);
        auto* first = new PRAXServiceImpl();
        auto* second = new PRAXServiceImpl();

        first->start();
        second->start();
        first->start();
        requireThat(creations == 1, "a second start created another collection service");

        delete first;
        second->sendWarning("W1", "after the first object was deleted");
        requireThat(collection->waitForCalls(1), "deleting an object stopped the worker");

        second->sendWarning("W2", "queued before stop");
        second->sendWarning("W3", "queued before stop");
        second->stop();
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
        std::thread stopper([&] {
            service.stop();
            stopReturned = true;
        });
        // A completed start does not wait for the lifecycle mutex that stop holds.
        service.start();
        requireThat(!stopReturned, "start waited for the running stop");
        stopper.join();
        const auto waited = std::chrono::steady_clock::now() - began;
        requireThat(waited >= std::chrono::seconds(1), "stop did not wait for the worker");
        requireThat(waited < std::chrono::seconds(3), "stop waited far longer than one second");

        // The detached worker finishes its message, then handles the terminate message.
        collection->release();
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
        requireThat(failure == "no settings yet", "the factory's exception did not reach the caller unchanged");

        service.start();
        requireThat(attempts == 2, "the second start did not run again");
        service.sendWarning("W", "after the retry");
        requireThat(collection->waitForCalls(1), "the retried start has no working worker");
        service.stop();
    });
}

}  // namespace
