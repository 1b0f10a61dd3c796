// SPDX-License-Identifier: MIT
// The message service: what the library's intake and worker rely on of exchange, addresses,
// queues, actor messages and replies.
#include "deadline.hpp"

#include <krprax/host/exchange.hpp>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace krprax::conformance {
namespace {

namespace exchange = foundation::msg_svc::exchange;
using exchange::ActorMessage;
using exchange::ActorMessageQueue;
using exchange::Address;
using exchange::ExchangeApi;

// Checks the message exchange with a real queue: the fixture registers it under the test's own
// name, a second thread drains it through deliverMessages, and an actor records what it handles.
// The actor's mutex and condition variable connect the draining thread with the test thread, so
// the checks wait for a state with a deadline and do not sleep. A held drain can only go on after
// the actor is released, which teardown does before it waits for anything.
class KitActor;

// Each producer counts its own sequence from 0, so the pair tells a lost message from a reordered
// one.
struct NumberedMessage : ActorMessage<NumberedMessage, KitActor> {
    NumberedMessage(int producer, int sequence) : producer(producer), sequence(sequence) {}
    int producer;
    int sequence;
};
// Holds the draining thread until the actor is released.
struct BlockingMessage : ActorMessage<BlockingMessage, KitActor> {};
// Answered with the actor's own KitReply, so a check can tell the handler's reply from the shared
// default one.
struct AnsweredMessage : ActorMessage<AnsweredMessage, KitActor> {};
// Takes the actor's own queue out of service from inside its handler, as the library's
// terminate message does.
struct UnregisterMessage : ActorMessage<UnregisterMessage, KitActor> {
    explicit UnregisterMessage(std::string name) : name(std::move(name)) {}
    std::string name;
};
// Derives from Message directly and not from ActorMessage for KitActor, so the actor has no handle
// overload for it.
struct ForeignMessage : exchange::Message {
    boost::shared_ptr<exchange::Message> clone() const override { return {}; }
};

class KitReply : public exchange::Reply {};

// Handlers run on the draining thread while the waits and getters run on the test's side, so the
// changing state stays behind mutex_. released_ is never set back: once released, later blocking
// messages pass straight through.
class KitActor {
public:
    exchange::ReplyPtr handle(const NumberedMessage& message)
    {
        const std::lock_guard lock(mutex_);
        // Both vectors grow under the same lock, so a waiter that sees n deliveries also finds n
        // thread ids.
        delivered_.emplace_back(message.producer, message.sequence);
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
        return exchange::Reply::defaultReply();
    }
    exchange::ReplyPtr handle(const BlockingMessage&)
    {
        std::unique_lock lock(mutex_);
        blocked_ = true;
        changed_.notify_all();
        // Waiting gives up the mutex, so release and the getters still work while the drain is
        // held. A release that came earlier makes this return at once.
        changed_.wait(lock, [this] { return released_; });
        return exchange::Reply::defaultReply();
    }
    exchange::ReplyPtr handle(const AnsweredMessage&) { return answer; }
    exchange::ReplyPtr handle(const UnregisterMessage& message)
    {
        // Runs inside deliverMessages of the very queue being removed. An exchange that waited
        // here for the drain to end would wait for its own thread.
        ExchangeApi::instance()->unregisterQueue(message.name);
        return exchange::Reply::defaultReply();
    }

    // True for `count` deliveries or more, so a check that needs an exact number compares
    // delivered() afterwards.
    bool waitForDeliveries(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, generousDeadline, [&] { return delivered_.size() >= count; });
    }
    bool waitUntilBlocked()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, generousDeadline, [&] { return blocked_; });
    }
    void release()
    {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::pair<int, int>> delivered() const
    {
        const std::lock_guard lock(mutex_);
        return delivered_;
    }
    std::vector<std::thread::id> deliveringThreads() const
    {
        const std::lock_guard lock(mutex_);
        return threads_;
    }

    // Const and built with the actor, so the draining thread can read it without the mutex, and a
    // check can compare it by pointer.
    const exchange::ReplyPtr answer = boost::make_shared<const KitReply>();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<int, int>> delivered_;
    std::vector<std::thread::id> threads_;
    bool blocked_ = false;
    bool released_ = false;
};

using KitQueue = ActorMessageQueue<KitActor>;

// An actor's queue registered under the test's own name, drained by a thread of its own as
// the library's worker drains its queue.
class Exchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered before the drain starts, so a submission made right after SetUp finds the
        // name.
        api->registerQueue(name, queue);
        // The thread holds shared pointers of its own and never touches the fixture, so it can
        // outlive the fixture if teardown detaches it.
        drainer = std::thread([queue = queue, ended = drainEnded] {
            queue->deliverMessages();
            ended->set_value();
        });
        drainerId = drainer.get_id();
    }

    void TearDown() override
    {
        // Release comes first: a held handler would keep the drain from ending, and with it each
        // submission that waits for that handler.
        actor->release();
        // These threads use the fixture, so they must end before it is destroyed. A future that
        // was never assigned is not valid and must not be waited on.
        for (std::future<void>* submission : {&holding, &submitting}) {
            if (submission->valid()) {
                submission->wait();
            }
        }
        // Some tests have already removed the name, so the exchange has to accept a second
        // removal.
        api->unregisterQueue(name);
        // A drain that goes on after its queue left service is let go rather than hang the kit.
        if (drainEnd.wait_for(generousDeadline) == std::future_status::ready) {
            drainer.join();
        } else {
            // Destroying a thread that is still joinable would end the process.
            drainer.detach();
        }
    }

    void submit(const exchange::MessagePtr& message) { api->submit(message, address); }
    // Puts the drain inside a handler that runs until the actor is released. Submitted from a
    // thread of its own: on a platform whose submit waits for the handler, the check fails
    // instead of hanging.
    bool holdTheDrain()
    {
        // The future is kept in a member because the destructor of a temporary one from std::async
        // would block here until submit returned.
        holding = std::async(std::launch::async, [this] { submit(boost::make_shared<const BlockingMessage>()); });
        return actor->waitUntilBlocked();
    }
    // Submits `count` messages from a host thread while the drain is held; true when every
    // submit returned by the deadline (the thread is waited for at the end of the check).
    bool submitWhileHeld(int count)
    {
        submitting = std::async(std::launch::async, [this, count] {
            for (int sequence = 0; sequence < count; ++sequence) {
                submitNumbered(0, sequence);
            }
        });
        return submitting.wait_for(generousDeadline) == std::future_status::ready;
    }
    void submitNumbered(int producer, int sequence)
    {
        submit(boost::make_shared<const NumberedMessage>(producer, sequence));
    }
    // Waiting leaves the future valid, so teardown can ask the same one again.
    bool drainHasEnded() { return drainEnd.wait_for(generousDeadline) == std::future_status::ready; }

    // The exchange is shared by the tests in the process, so each uses a name of its own, such as
    // "conformance.SubmitReturnsWhileTheDrainIsBusy".
    const std::string name =
        std::string("conformance.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const boost::shared_ptr<ExchangeApi> api = ExchangeApi::instance();
    // Members are built in the order they are declared: the address needs name and api, the queue
    // needs the actor, and the future needs the promise.
    const Address address{api->exchangeName(), name};
    const boost::shared_ptr<KitActor> actor = boost::make_shared<KitActor>();
    const boost::shared_ptr<KitQueue> queue = boost::make_shared<KitQueue>(actor, ExchangeApi::defaultInstance());
    const std::shared_ptr<std::promise<void>> drainEnded = std::make_shared<std::promise<void>>();
    std::future<void> drainEnd = drainEnded->get_future();
    std::thread drainer;
    std::thread::id drainerId;
    std::future<void> holding;
    std::future<void> submitting;
};

TEST(ExchangeAddress, AnAddressKeepsTheExchangeAndQueueNamesItWasGiven)
{
    const Address address(ExchangeApi::instance()->exchangeName(), "PRAXServiceProxy");
    EXPECT_EQ(address.exchangeName(), ExchangeApi::instance()->exchangeName());
    EXPECT_EQ(address.queueName(), "PRAXServiceProxy");
}

TEST(ExchangeAddress, TheProcessHasOneExchangeWithANameThatStaysTheSame)
{
    const auto first = ExchangeApi::instance();
    ASSERT_TRUE(first);
    ASSERT_TRUE(ExchangeApi::instance());
    // Compares names and not pointers, so what has to stay the same is the name that addresses are
    // built from.
    EXPECT_EQ(ExchangeApi::instance()->exchangeName(), first->exchangeName());
    EXPECT_FALSE(ExchangeApi::defaultInstance().expired());
}

TEST_F(Exchange, AMessageSubmittedToANameReachesItsQueueOnTheDrainingThread)
{
    submitNumbered(0, 7);
    ASSERT_TRUE(actor->waitForDeliveries(1));
    EXPECT_EQ(actor->delivered(), (std::vector<std::pair<int, int>>{{0, 7}}));
    EXPECT_EQ(actor->deliveringThreads(), std::vector<std::thread::id>{drainerId});
}

// A host's events come apart in time, so the worker's queue is mostly idle when one comes;
// the library's stop and its reports rely on an idle drain waking at once. Each message here
// comes after a pause, the host's pace, long enough for the drain to go idle (the pause is
// the input, nothing is waited for). The median is judged, so one late wake on a loaded
// machine is forgiven, a drain that looks for work now and then is not.
TEST_F(Exchange, AMessageSubmittedToAnIdleQueueIsHandledWithin100Ms)
{
    using std::chrono::milliseconds;
    constexpr int messages = 5;
    constexpr milliseconds hostPace{20};
    std::vector<milliseconds> waits;
    for (int sequence = 0; sequence < messages; ++sequence) {
        std::this_thread::sleep_for(hostPace);
        const auto submitted = std::chrono::steady_clock::now();
        submitNumbered(0, sequence);
        ASSERT_TRUE(actor->waitForDeliveries(static_cast<std::size_t>(sequence) + 1));
        waits.push_back(std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - submitted));
    }
    std::sort(waits.begin(), waits.end());
    EXPECT_LE(waits[messages / 2], milliseconds(100))
        << "an idle queue took " << waits[messages / 2].count() << " ms (median) to hand a message over";
}

#if defined(__SANITIZE_THREAD__)
constexpr bool underThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool underThreadSanitizer = true;
#else
constexpr bool underThreadSanitizer = false;
#endif
#else
constexpr bool underThreadSanitizer = false;
#endif

// Context switches of every thread of this process so far, as the kernel counts them.
std::uint64_t processContextSwitches()
{
    std::uint64_t switches = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                switches += std::stoull(line.substr(line.find(':') + 1));
            }
        }
    }
    return switches;
}

// An application that is not producing events must not be woken by the platform: a thread
// that looks for work now and then, the drain's or one of its own, costs a desktop's battery
// while the user does nothing. After one delivery the exchange gets a short spell to settle
// (a drain may linger after a batch), then an idle spell of half a second in which no
// thread of the process may run; the pauses are the input, nothing is waited for. The kit's
// own thread wakes once, at the spell's end.
TEST_F(Exchange, AnIdleExchangeWakesNoThreadOfTheProcess)
{
    using namespace std::chrono_literals;
    if (underThreadSanitizer) {
        GTEST_SKIP() << "ThreadSanitizer's own thread wakes the process every 100 ms";
    }
    submitNumbered(0, 1);
    ASSERT_TRUE(actor->waitForDeliveries(1));
    std::this_thread::sleep_for(100ms);
    const std::uint64_t before = processContextSwitches();
    std::this_thread::sleep_for(500ms);
    const std::uint64_t after = processContextSwitches();
    EXPECT_LE(after - before, 3u) << "the process woke " << after - before << " times in an idle half second";
}

TEST_F(Exchange, MessagesOfOneProducerArriveInOrderAcrossThreads)
{
    constexpr int producers = 8;
    constexpr int perProducer = 2000;
    std::vector<std::thread> threads;
    for (int producer = 0; producer < producers; ++producer) {
        threads.emplace_back([this, producer] {
            for (int sequence = 0; sequence < perProducer; ++sequence) {
                submitNumbered(producer, sequence);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(actor->waitForDeliveries(producers * perProducer)) << "messages were lost";
    // Holds the sequence expected next from each producer: after (3, 0) and (3, 1), next[3] is 2.
    // A gap, a repeat or a swap fails, while the order between producers is left open.
    std::vector<int> next(producers, 0);
    for (const auto& [producer, sequence] : actor->delivered()) {
        ASSERT_EQ(sequence, next[producer]) << "producer " << producer << " out of order";
        ++next[producer];
    }
}

TEST_F(Exchange, SubmitReturnsWhileTheDrainIsBusy)
{
    ASSERT_TRUE(holdTheDrain());
    // A host thread keeps submitting while the worker is inside a long handler.
    const bool returned = submitWhileHeld(100);
    // Released before the result is judged, so that a submit stuck behind the handler can finish
    // and the wait below returns.
    actor->release();
    EXPECT_TRUE(returned) << "submit waited for the busy drain";
    submitting.wait();
    EXPECT_TRUE(actor->waitForDeliveries(100));
}

TEST_F(Exchange, SubmitToANameWithNoQueueNeitherThrowsNorBlocksAndIsCountedAsDropped)
{
    // The counter belongs to the shared exchange and may already hold drops from other tests, so
    // only the difference counts.
    const std::uint64_t droppedBefore = api->droppedMessages();
    auto submitted = std::async(std::launch::async, [this] {
        api->submit(boost::make_shared<const NumberedMessage>(0, 0), Address(api->exchangeName(), name + ".nobody"));
    });
    ASSERT_EQ(submitted.wait_for(generousDeadline), std::future_status::ready);
    // get() rethrows here what submit threw on the other thread.
    EXPECT_NO_THROW(submitted.get());
    EXPECT_EQ(api->droppedMessages(), droppedBefore + 1);
}

TEST_F(Exchange, TakingTheQueueOutOfServiceFromItsHandlerEndsTheDrain)
{
    submit(boost::make_shared<const UnregisterMessage>(name));
    EXPECT_TRUE(drainHasEnded()) << "deliverMessages went on after its queue was unregistered";
}

TEST_F(Exchange, TakingTheQueueOutOfServiceFromAnotherThreadEndsTheDrain)
{
    submitNumbered(0, 0);
    // One delivery first shows that the drain is running before its queue is removed.
    ASSERT_TRUE(actor->waitForDeliveries(1));
    api->unregisterQueue(name);
    EXPECT_TRUE(drainHasEnded()) << "an idle deliverMessages went on after its queue was unregistered";
}

TEST_F(Exchange, AMessageSubmittedAfterTheQueueLeftServiceNeverReachesTheActorNorThrows)
{
    submit(boost::make_shared<const UnregisterMessage>(name));
    // The drain's end shows that the removal has taken effect, so the next submission cannot race
    // with it.
    ASSERT_TRUE(drainHasEnded());
    EXPECT_NO_THROW(submitNumbered(0, 1));
    EXPECT_TRUE(actor->delivered().empty());
}

TEST_F(Exchange, MessagesStillQueuedWhenTheQueueLeavesServiceAreCountedAsDropped)
{
    ASSERT_TRUE(holdTheDrain());
    ASSERT_TRUE(submitWhileHeld(5)) << "submit waited for the busy drain";
    // The blocking message is already in its handler, so just the five messages behind it are
    // still queued. With the drain held, none of them can be delivered before the removal.
    const std::uint64_t droppedBefore = api->droppedMessages();
    api->unregisterQueue(name);
    // Counted by the time unregisterQueue returns: the library reports the count at once.
    const std::uint64_t dropped = api->droppedMessages() - droppedBefore;
    actor->release();
    ASSERT_TRUE(drainHasEnded());
    EXPECT_EQ(dropped, 5u);
    EXPECT_TRUE(actor->delivered().empty());
}

TEST_F(Exchange, SubmitWithReplyIsFulfilledByTheHandlersReply)
{
    auto future = ExchangeApi::submitWithReply(boost::make_shared<const AnsweredMessage>(), address);
    // A boost future takes boost durations, so the deadline is rebuilt from its count.
    ASSERT_EQ(future.wait_for(boost::chrono::milliseconds(generousDeadline.count())), boost::future_status::ready);
    EXPECT_EQ(future.get(), actor->answer);
}

TEST_F(Exchange, SubmitWithReplyIsOrderedWithPlainSubmissionsOfTheSameThread)
{
    submitNumbered(0, 0);
    auto future = ExchangeApi::submitWithReply(boost::make_shared<const NumberedMessage>(0, 1), address);
    ASSERT_EQ(future.wait_for(boost::chrono::milliseconds(generousDeadline.count())), boost::future_status::ready);
    EXPECT_EQ(future.get(), exchange::Reply::defaultReply());
    // No wait is needed: the reply to message 1 is ready, so with the order kept, message 0 was
    // handled before it.
    EXPECT_EQ(actor->delivered(), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
}

TEST_F(Exchange, ADroppedSubmissionWithReplyEndsItsFutureWithAnException)
{
    auto future = ExchangeApi::submitWithReply(boost::make_shared<const AnsweredMessage>(),
                                               Address(api->exchangeName(), name + ".nobody"));
    // The future has to become ready even though no handler runs; otherwise the caller would wait
    // without end.
    ASSERT_EQ(future.wait_for(boost::chrono::milliseconds(generousDeadline.count())), boost::future_status::ready);
    EXPECT_TRUE(future.has_exception());
}

TEST(ExchangeReply, TheDefaultReplyIsOneSharedInstance)
{
    ASSERT_TRUE(exchange::Reply::defaultReply());
    EXPECT_EQ(exchange::Reply::defaultReply(), exchange::Reply::defaultReply());
}

TEST_F(Exchange, AMessageOfAnotherTypeIsRefusedByTheActorsQueueWithUnexpectedMessage)
{
    const auto foreign = boost::make_shared<const exchange::Envelope>(boost::make_shared<const ForeignMessage>(),
                                                                      exchange::RoutingData{});
    // Submitted to the queue itself and not through the exchange, so the exception reaches this
    // thread. The numbered message after it shows that the queue still works.
    EXPECT_THROW(queue->submit(foreign), exchange::UnexpectedMessage);
    submitNumbered(0, 0);
    ASSERT_TRUE(actor->waitForDeliveries(1));
    EXPECT_EQ(actor->delivered().size(), 1u);
}

}  // namespace
}  // namespace krprax::conformance
