// SPDX-License-Identifier: MIT
// The in-process exchange: routing by name, order per producer, taking a queue out of
// service, drops, and replies.
#include <krprax/host/exchange.hpp>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace foundation::msg_svc::exchange;

class NumberedMessage : public Message {
public:
    NumberedMessage(int producer, int sequence) : producer(producer), sequence(sequence) {}
    // Returns an empty pointer, so these tests hold only as long as nothing on the delivery path
    // uses a clone of the message.
    boost::shared_ptr<Message> clone() const override { return {}; }
    const int producer;
    const int sequence;
};

class AnsweredMessage : public Message {
public:
    boost::shared_ptr<Message> clone() const override { return {}; }
};

class FailingMessage : public Message {
public:
    boost::shared_ptr<Message> clone() const override { return {}; }
};

// Adds nothing to Reply; the test recognises the reply by pointer identity, not by content.
class CustomReply : public Reply {};

// Records numbered messages as they are delivered; answers AnsweredMessage with `answer`,
// throws for FailingMessage, and can hold the delivering thread inside a delivery.
class RecordingQueue : public DefaultMessageQueue {
public:
    RecordingQueue() : DefaultMessageQueue(ExchangeApi::defaultInstance()) {}

    // The order of the checks decides what is counted. A FailingMessage throws before the lock and
    // leaves deliveries_ unchanged, an AnsweredMessage is counted but not recorded, and a
    // NumberedMessage is both counted and recorded.
    void deliver(const EnvelopePtr& envelope) override
    {
        const Message* message = envelope->message().get();
        if (dynamic_cast<const FailingMessage*>(message)) {
            throw std::runtime_error("delivery failed");
        }
        if (dynamic_cast<const AnsweredMessage*>(message)) {
            // Sent before mutex_ is taken, so a waiting future can become ready before this
            // delivery shows up in deliveries_, and a held queue still answers.
            sendReply(Routing(exchange(), envelope->routingData()), answer);
        }
        std::unique_lock lock(mutex_);
        if (const auto* numbered = dynamic_cast<const NumberedMessage*>(message)) {
            delivered_.emplace_back(numbered->producer, numbered->sequence);
        }
        // Counted before the wait below, so waitForDeliveries can report a delivery that is still
        // being held.
        ++deliveries_;
        changed_.notify_all();
        // Waiting gives up mutex_, which lets the test thread read the records or call release()
        // meanwhile. With holding_ false it returns at once.
        changed_.wait(lock, [&] { return !holding_; });
    }

    // The count is a total since construction, not since the last call. Returns false if it is not
    // reached within ten seconds, so a lost message fails the test instead of hanging it.
    bool waitForDeliveries(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return deliveries_ >= count; });
    }
    // Only stops deliveries that have not yet passed the wait in deliver, so call it before
    // submitting the message to be held.
    void hold()
    {
        const std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release()
    {
        {
            const std::lock_guard lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    // Returns a copy made under the lock, so callers can iterate over it while the drainer goes on
    // recording.
    std::vector<std::pair<int, int>> delivered()
    {
        const std::lock_guard lock(mutex_);
        return delivered_;
    }

    const ReplyPtr answer = boost::make_shared<const CustomReply>();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<int, int>> delivered_;
    std::size_t deliveries_ = 0;
    bool holding_ = false;
};

// A queue registered under the test's own name with a thread draining it.
class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        exchange->registerQueue(name, queue);
        drainer = std::thread([this] { queue->deliverMessages(); });
    }
    // The order matters: a delivery still held would keep deliverMessages from returning, and join
    // would then hang. Tests that have already unregistered the name or joined the drainer come
    // through here too, hence the joinable check and a second unregisterQueue for the same name.
    void TearDown() override
    {
        queue->release();
        exchange->unregisterQueue(name);
        if (drainer.joinable()) {
            drainer.join();
        }
    }
    void submitNumbered(int producer, int sequence)
    {
        exchange->submit(boost::make_shared<const NumberedMessage>(producer, sequence), address);
    }

    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const boost::shared_ptr<ExchangeApi> exchange = ExchangeApi::instance();
    // Built from exchange and name, so it has to be declared after both.
    const Address address{exchange->exchangeName(), name};
    const boost::shared_ptr<RecordingQueue> queue = boost::make_shared<RecordingQueue>();
    std::thread drainer;
};

TEST_F(ExchangeTest, KeepsTheOrderOfEachProducerUnderManyProducers)
{
    constexpr int producers = 8;
    constexpr int perProducer = 5000;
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
    // 8 producers with 5000 messages each make 40000 deliveries; joining the producers only shows
    // that everything was submitted.
    ASSERT_TRUE(queue->waitForDeliveries(producers * perProducer));

    // next[p] is the sequence expected from producer p. If 0, 1, 3 arrived from one producer, the
    // check would fail at 3 with next at 2. Interleaving between producers is left free.
    std::vector<int> next(producers, 0);
    for (const auto& [producer, sequence] : queue->delivered()) {
        ASSERT_EQ(sequence, next[producer]) << "producer " << producer << " out of order";
        ++next[producer];
    }
    EXPECT_EQ(next, std::vector<int>(producers, perProducer));
}

// A submission that happens after another one on a different thread (here the second
// thread starts after the first has ended) is delivered after it: the host may rely on a
// session start reaching the worker before what other threads report once it returned.
TEST_F(ExchangeTest, KeepsTheOrderOfSubmissionsHandedFromThreadToThread)
{
    constexpr int submissions = 300;
    for (int sequence = 0; sequence < submissions; ++sequence) {
        // Joining before the next thread starts is what orders the submissions; the producer
        // number varies but is not checked.
        std::thread([this, sequence] { submitNumbered(sequence % 4, sequence); }).join();
    }
    ASSERT_TRUE(queue->waitForDeliveries(submissions));

    int next = 0;
    for (const auto& delivered : queue->delivered()) {
        ASSERT_EQ(delivered.second, next) << "delivered out of the order of submission";
        ++next;
    }
}

// The same for threads that both stay alive and take turns while the drainer is held, so
// that each thread has queued several messages when the drain resumes: a worker draining
// thread by thread would deliver one thread's later turns before the other's earlier ones.
// What a host hands on this way carries data: function usage reported on one thread is
// summed up by the session stop another sends after it. An awaited submission made after
// both have ended is answered only once everything they submitted was handled.
TEST_F(ExchangeTest, KeepsTheOrderOfSubmissionsOfThreadsTakingTurns)
{
    constexpr int turns = 200;
    queue->hold();
    submitNumbered(2, -1);
    ASSERT_TRUE(queue->waitForDeliveries(1));  // the drainer is inside the first delivery

    std::mutex turnMutex;
    std::condition_variable turnTaken;
    int turn = 0;
    auto takeTurns = [&](int producer) {
        for (;;) {
            std::unique_lock lock(turnMutex);
            turnTaken.wait(lock, [&] { return turn >= turns || turn % 2 == producer; });
            if (turn >= turns) {
                return;
            }
            submitNumbered(producer, turn);
            ++turn;
            turnTaken.notify_all();
        }
    };
    std::thread first(takeTurns, 0);
    std::thread second(takeTurns, 1);
    first.join();
    second.join();
    auto flushed = ExchangeApi::submitWithReply(boost::make_shared<const AnsweredMessage>(), address);
    queue->release();
    ASSERT_EQ(flushed.get(), queue->answer);

    const auto delivered = queue->delivered();
    ASSERT_EQ(delivered.size(), static_cast<std::size_t>(turns) + 1) << "the awaited one was answered too early";
    for (int sequence = 0; sequence < turns; ++sequence) {
        ASSERT_EQ(delivered[sequence + 1], std::make_pair(sequence % 2, sequence)) << "delivered out of turn";
    }
}

TEST_F(ExchangeTest, UnregisteringEndsTheDeliveryAndDropsWhatIsStillQueuedAndCountsWhatWasTaken)
{
    // Held before the first submission, so the drainer is stuck inside delivery 0 and messages 1
    // to 5 are certain to be still queued when the name is unregistered.
    queue->hold();
    submitNumbered(0, 0);
    ASSERT_TRUE(queue->waitForDeliveries(1));
    for (int sequence = 1; sequence <= 5; ++sequence) {
        submitNumbered(0, sequence);
    }
    // The counter belongs to the exchange, not to this queue, so only the difference is compared.
    const auto droppedBefore = exchange->droppedMessages();

    exchange->unregisterQueue(name);
    // Read while the delivery is still held: the one envelope taken, none of the dropped.
    EXPECT_EQ(queue->takenMessages(), 1U);
    queue->release();
    drainer.join();  // deliverMessages has returned

    EXPECT_EQ(queue->delivered(), (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(exchange->droppedMessages(), droppedBefore + 5);
}

TEST_F(ExchangeTest, ASubmissionNobodyReceivesIsDroppedAndCountedWithoutThrowingOrBlocking)
{
    const auto droppedBefore = exchange->droppedMessages();
    const auto message = boost::make_shared<const NumberedMessage>(0, 0);

    EXPECT_NO_THROW(exchange->submit(message, Address(exchange->exchangeName(), "NoSuchQueue")));
    // Uses the name of a queue that does exist, so only the exchange name can keep the message
    // from reaching it.
    EXPECT_NO_THROW(exchange->submit(message, Address("another-exchange", name)));
    auto unanswerable = ExchangeApi::submitWithReply(message, Address(exchange->exchangeName(), "NoSuchQueue"));

    EXPECT_EQ(exchange->droppedMessages(), droppedBefore + 3);
    // Fatal on purpose, because get() on a future that is not ready would block the test.
    ASSERT_TRUE(unanswerable.is_ready()) << "a waiter on a dropped submission would hang";
    EXPECT_THROW(unanswerable.get(), boost::broken_promise);
    EXPECT_TRUE(queue->delivered().empty());
}

TEST_F(ExchangeTest, AReplyReachesTheWaitingFutureAndAFailedDeliveryReachesItAsException)
{
    auto answered = ExchangeApi::submitWithReply(boost::make_shared<const AnsweredMessage>(), address);
    auto failed = ExchangeApi::submitWithReply(boost::make_shared<const FailingMessage>(), address);
    // Submitted last, so its delivery shows that the drainer survived the exception before it.
    submitNumbered(0, 0);

    EXPECT_EQ(answered.get(), queue->answer);
    EXPECT_THROW(failed.get(), std::runtime_error);
    // Two, not three: the failing delivery throws before it is counted.
    ASSERT_TRUE(queue->waitForDeliveries(2));
    EXPECT_EQ(queue->delivered(), (std::vector<std::pair<int, int>>{{0, 0}})) << "the drain stopped after a failure";
}

TEST_F(ExchangeTest, ATakenNameIsRefused)
{
    EXPECT_THROW(exchange->registerQueue(name, boost::make_shared<RecordingQueue>()), std::invalid_argument);
    submitNumbered(0, 0);
    EXPECT_TRUE(queue->waitForDeliveries(1)) << "the registered queue was replaced";
}

// Submitting threads remember their last lookup: a name registered again must reach the new
// queue, and a queue taken out of service must outlive the submissions still inside it.
TEST_F(ExchangeTest, ANameRegisteredAgainReachesTheNewQueue)
{
    // Submitted from the same thread as the later message, so that thread already has a lookup to
    // remember when the name changes hands.
    submitNumbered(0, 0);
    ASSERT_TRUE(queue->waitForDeliveries(1));
    exchange->unregisterQueue(name);
    drainer.join();

    const auto replacement = boost::make_shared<RecordingQueue>();
    exchange->registerQueue(name, replacement);
    std::thread replacementDrainer([&] { replacement->deliverMessages(); });
    submitNumbered(0, 1);
    // Not fatal, since returning here would destroy replacementDrainer while still joinable and
    // terminate the process.
    EXPECT_TRUE(replacement->waitForDeliveries(1));
    exchange->unregisterQueue(name);
    replacementDrainer.join();

    EXPECT_EQ(queue->delivered(), (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(replacement->delivered(), (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST_F(ExchangeTest, AQueueReleasedWhileThreadsSubmitToItIsNotUsedAfterRelease)
{
    const std::string racedName = name + "Raced";
    const Address racedAddress(exchange->exchangeName(), racedName);
    boost::weak_ptr<RecordingQueue> released;
    {
        // Scoped so that the test's own reference is gone before the race; no thread drains this
        // queue, so submissions only pile up.
        const auto raced = boost::make_shared<RecordingQueue>();
        released = raced;
        exchange->registerQueue(racedName, raced);
    }
    std::atomic<int> submitted{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int producer = 0; producer < 4; ++producer) {
        threads.emplace_back([&, producer] {
            for (int sequence = 0; !stop.load(); ++sequence) {
                exchange->submit(boost::make_shared<const NumberedMessage>(producer, sequence), racedAddress);
                submitted.fetch_add(1);
            }
        });
    }
    while (submitted.load() < 1000) {
        std::this_thread::yield();
    }
    exchange->unregisterQueue(racedName);  // the exchange held the last reference
    // Checked straight after unregistering, so no submitting thread may still own the queue
    // through its remembered lookup. Not fatal, because the producers are still running and must
    // be joined.
    EXPECT_TRUE(released.expired());
    const int afterRelease = submitted.load();
    // Another 1000 submissions make the producers go on using the name after the queue is
    // destroyed.
    while (submitted.load() < afterRelease + 1000) {
        std::this_thread::yield();
    }
    stop = true;
    for (auto& thread : threads) {
        thread.join();
    }
}

}  // namespace
