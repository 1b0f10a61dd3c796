// SPDX-License-Identifier: MIT
// The service actor driven through the real exchange: records built by the handlers, what
// the queue refuses or drops, failures on the worker, and the worker thread itself.
#include "actor/Messages.hpp"
#include "actor/PRAXServiceProxy.hpp"
#include "actor/processCollectionService.hpp"
#include "actor/productInfoService.hpp"
#include "actor/startWorkerThread.hpp"
#include "support/RecordingCollectionService.hpp"
#include "support/freshProcess.hpp"
#include <krprax/host/diagnostic_logger.hpp>
#include <krprax/platform/control.hpp>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using foundation::msg_svc::exchange::Address;
using foundation::msg_svc::exchange::Envelope;
using foundation::msg_svc::exchange::ExchangeApi;
using foundation::msg_svc::exchange::Message;
using foundation::msg_svc::exchange::MessagePtr;
using foundation::msg_svc::exchange::Reply;
using foundation::msg_svc::exchange::ReplyPtr;
using foundation::msg_svc::exchange::UnexpectedMessage;
using krprax::test::RecordingCollectionService;
using prax::PRAXServiceProxy;

// Runs the actor with canned host answers and submits messages to it by address, then compares the
// text of the calls that reached a recording collection service. Waiting for a reply is what
// orders the two threads: once it is there, the handler is done and the recorded calls can be
// compared. The front end, the product facts, the collection service holder and the registered
// queues belong to the process, so the fixture sets them anew for each of its tests. The tests
// without the fixture wire up an actor by hand or run in a process of their own.
const Address actorAddress()
{
    return Address(ExchangeApi::instance()->exchangeName(), prax::actorName);
}

// An actor registered as "PRAXServiceProxy" with its worker running, answering from a
// known front end and known product facts into a recording collection service.
class RunningActor : public ::testing::Test {
protected:
    // Host answers and collection service are in place before the worker starts, so the worker
    // cannot meet the ones an earlier test left behind.
    void SetUp() override
    {
        krprax::platform::FrontEndAnswers answers;
        answers.sessionKey = "session-42";
        answers.optInChosen = false;
        krprax::platform::setFrontEnd(answers);
        krprax::platform::ProductFacts facts;
        // This value must turn up in no record: the session stop cases expect the products carried
        // by the message, even when that set is empty.
        facts.productsInUse = {"ignored-at-handling"};
        facts.machineHash = "hash-1";
        facts.licenseNumber = "L-1";
        facts.entitlementId = "E-1";
        facts.kavlorVersion = "9.1.0";
        facts.releaseFamily = "R2030a";
        facts.osPlatform = "glnxa64";
        facts.osVersion = "Debian 12";
        krprax::platform::setProductFacts(facts);
        // The handlers find the service through this process-wide holder, which shares ownership
        // with the fixture's own pointer.
        prax::detail::processCollectionService() = collection;

        actor = boost::make_shared<PRAXServiceProxy>();
        // The queue is built from the actor, so the actor has to exist first and is given its
        // queue afterwards.
        actor->queue = boost::make_shared<PRAXServiceProxy::Queue>(actor, ExchangeApi::defaultInstance());
        // The name must be the one actorAddress() uses, or the submitted messages would not find
        // this queue.
        ExchangeApi::instance()->registerQueue(prax::actorName, actor->queue);
        actor->workerThread = prax::startWorkerThread(actor);
    }

    // The worker is told to end and is joined before the queue and the collection service are let
    // go, because it may still be using both. After the terminate test the thread is already
    // joined and no longer joinable, so the message sent here is one more dropped message and the
    // wait is passed over.
    void TearDown() override
    {
        ExchangeApi::instance()->submit(boost::make_shared<const prax::TerminateMessage>(), actorAddress());
        if (actor->workerThread.joinable()) {
            // The bounded wait turns a worker that does not end into a failure after ten seconds
            // instead of a test run that hangs.
            EXPECT_TRUE(actor->workerThread.try_join_for(boost::chrono::seconds(10)));
        }
        actor->queue.reset();  // the queue and the actor hold each other
        prax::detail::processCollectionService().reset();
        krprax::platform::setFailingProductQuery("");
    }

    // Submits the message and waits until its handler has answered.
    static ReplyPtr ask(const MessagePtr& message)
    {
        // get() has no time limit and rethrows an exception stored in the future, so the tests
        // with a failing handler also depend on that message being answered.
        return ExchangeApi::submitWithReply(message, actorAddress()).get();
    }

    // Held by the test as well, so the recorded calls stay readable after the process-wide holder
    // has been reset.
    std::shared_ptr<RecordingCollectionService> collection = std::make_shared<RecordingCollectionService>();
    boost::shared_ptr<PRAXServiceProxy> actor;
};

// The cases go through one actor, one after another, and the whole list of calls is compared at
// the end. A missing call, an extra one or a changed order therefore fails the test as surely as a
// wrong field does.
TEST_F(RunningActor, EachEventHandlerBuildsItsRecordFromTheMessageAndTheHost)
{
    struct Case {
        MessagePtr message;
        std::string expectedCall;
    };
    // The products travel in a std::set, so {"Simulink", "Core"} is recorded sorted, as
    // {Core,Simulink}. The timing values 1.5, 0.25 and 0.125 are exact in binary, so their printed
    // text does not depend on rounding. The cases with empty texts require a record with empty
    // fields, not a skipped call.
    const std::vector<Case> cases = {
        {boost::make_shared<const prax::SendSessionStartMessage>(),
         "logSessionStart(sessionKey=session-42 licenseNumber=L-1 entitlementId=E-1 kavlorVersion=9.1.0 "
         "releaseFamily=R2030a osPlatform=glnxa64 osVersion=Debian 12 machineHash=hash-1 ipAddresses={})"},
        {boost::make_shared<const prax::SendSessionStopMessage>(std::set<std::string>{"Simulink", "Core"}),
         "logSessionStop(sessionKey=session-42 chosen=false products={Core,Simulink} entitlementId=E-1 "
         "machineHash=hash-1 kavlorVersion=9.1.0)"},
        {boost::make_shared<const prax::SendSessionStopMessage>(std::set<std::string>{}),
         "logSessionStop(sessionKey=session-42 chosen=false products={} entitlementId=E-1 machineHash=hash-1 "
         "kavlorVersion=9.1.0)"},
        {boost::make_shared<const prax::SendUnhandledErrorMessage>("E:x", "went wrong", "plot"),
         "logUnhandledError(sessionKey=session-42 errorId=E:x errorMessage=went wrong functionName=plot)"},
        {boost::make_shared<const prax::SendUnhandledErrorMessage>("", "", ""),
         "logUnhandledError(sessionKey=session-42 errorId= errorMessage= functionName=)"},
        {boost::make_shared<const prax::SendWarningMessage>("W:y", "careful"),
         "logWarning(sessionKey=session-42 warningId=W:y warningMessage=careful)"},
        {boost::make_shared<const prax::SendStartupTimingMessage>(1.5, 0.25, 0.125, 7, "toolbox"),
         "logStartupTiming(sessionKey=session-42 total=1.5 item=0.25 gap=0.125 depth=7 name=toolbox)"},
        {boost::make_shared<const prax::LogFunctionUsageMessage>("toolbox/fun.m"),
         "logFunctionUsage(sessionKey=session-42 functionPath=toolbox/fun.m)"},
        {boost::make_shared<const prax::LogFunctionUsageMessage>(""),
         "logFunctionUsage(sessionKey=session-42 functionPath=)"},
    };
    std::vector<std::string> expected;
    for (const auto& testCase : cases) {
        // Waiting for each reply before the next message also fixes the order of the recorded
        // calls.
        EXPECT_EQ(ask(testCase.message), Reply::defaultReply());
        expected.push_back(testCase.expectedCall);
    }
    EXPECT_EQ(collection->calls(), expected);
}

// Both messages have been answered before the list is looked at, so an empty list means that the
// handlers made no call, not that they had yet to run.
TEST_F(RunningActor, StartAndUpdateAreAnsweredWithoutReachingTheCollectionService)
{
    EXPECT_EQ(ask(boost::make_shared<const prax::StartMessage>()), Reply::defaultReply());
    EXPECT_EQ(ask(boost::make_shared<const prax::SendUpdateMessage>("update text")), Reply::defaultReply());
    EXPECT_TRUE(collection->calls().empty());
}

// The session start needs the operating system version, and the query for it fails on the worker.
// The warning that follows takes only its session key from the host, and its arrival shows that
// the worker outlived the failure.
TEST_F(RunningActor, AFailingProductQueryDropsThatEventIsLoggedAndTheNextMessageIsHandled)
{
    // The capture begins before the failing message is sent, so that its log record falls inside
    // it.
    krprax::platform::LogCapture capture;
    krprax::platform::setLoggerMask("PRAXLogger", foundation::core::log::exceptionLevel);
    krprax::platform::setFailingProductQuery("osVersion");

    // The wait matters here though the reply is not checked: the query must go on failing until
    // the worker has tried it.
    ask(boost::make_shared<const prax::SendSessionStartMessage>());
    krprax::platform::setFailingProductQuery("");
    ask(boost::make_shared<const prax::SendWarningMessage>("W:next", "handled"));

    EXPECT_EQ(collection->calls(),
              std::vector<std::string>{"logWarning(sessionKey=session-42 warningId=W:next warningMessage=handled)"});
    const auto records = capture.records();
    // An assertion that ends the test, because the lines below index the first record.
    ASSERT_EQ(records.size(), 1U) << capture.text();
    EXPECT_EQ(records[0].logger, "PRAXLogger");
    EXPECT_EQ(records[0].level, foundation::core::log::exceptionLevel);
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(records[0].message.rfind("Exception caught: ", 0), 0U) << records[0].message;
    EXPECT_NE(records[0].message.find("osVersion"), std::string::npos) << records[0].message;
}

// With the holder empty, handling the warning fails and leaves one log record. The start message
// then serves as the sign of life, since it is answered without needing a collection service.
TEST_F(RunningActor, WithoutACollectionServiceTheEventIsLoggedAndTheWorkerGoesOn)
{
    krprax::platform::LogCapture capture;
    krprax::platform::setLoggerMask("PRAXLogger", foundation::core::log::exceptionLevel);
    prax::detail::processCollectionService().reset();

    ask(boost::make_shared<const prax::SendWarningMessage>("W:lost", "nowhere to go"));
    EXPECT_EQ(capture.count("Exception caught: "), 1U) << capture.text();
    EXPECT_EQ(ask(boost::make_shared<const prax::StartMessage>()), Reply::defaultReply());
}

// A message type outside the actor's own set. Its clone is a null pointer, as the test expects the
// message to be refused when it is submitted.
class ForeignMessage : public Message {
public:
    boost::shared_ptr<Message> clone() const override { return {}; }
};

// The refusal is thrown to the submitter from submit itself, and its text must name both the
// message interface that refused and the type it was given.
TEST_F(RunningActor, AForeignMessageIsRefusedAndNothingIsQueued)
{
    try {
        ExchangeApi::instance()->submit(boost::make_shared<const ForeignMessage>(), actorAddress());
        FAIL() << "a foreign message was accepted";
    } catch (const UnexpectedMessage& refused) {
        const std::string text = refused.what();
        EXPECT_NE(text.find("ActorMessageAPI<prax::PRAXServiceProxy>"), std::string::npos) << text;
        EXPECT_NE(text.find("ForeignMessage"), std::string::npos) << text;
    }
    // Relies on the queue being worked through in order: once this later message is answered, a
    // foreign one that had slipped in would have been handled too.
    ask(boost::make_shared<const prax::StartMessage>());
    EXPECT_TRUE(collection->calls().empty());
}

// The submitter's future must not stay pending for ever: it is expected to become ready holding an
// exception, which is how a promise destroyed without a value shows itself.
TEST_F(RunningActor, AnEnvelopeWithoutMessageIsDroppedWithoutReply)
{
    auto submitted = ExchangeApi::submitWithReply(MessagePtr(), actorAddress());
    ask(boost::make_shared<const prax::StartMessage>());
    // Checked first, since a future that is still pending has no exception either and would blur
    // the next check.
    ASSERT_TRUE(submitted.is_ready());
    EXPECT_TRUE(submitted.has_exception()) << "an envelope without message was answered";
}

// The terminate message is itself answered before the thread ends. A message that comes later is
// not refused with an exception but counted as dropped.
TEST_F(RunningActor, TerminateTakesTheQueueOutOfServiceAndTheWorkerEnds)
{
    EXPECT_EQ(ask(boost::make_shared<const prax::TerminateMessage>()), Reply::defaultReply());
    // The late message below is sent only after the worker has ended, so no running worker could
    // still pick it up.
    ASSERT_TRUE(actor->workerThread.try_join_for(boost::chrono::seconds(10)));

    // The counter belongs to the exchange and may already hold drops from other tests, so only its
    // growth by one is checked.
    const auto dropped = ExchangeApi::instance()->droppedMessages();
    ExchangeApi::instance()->submit(boost::make_shared<const prax::SendWarningMessage>("W", "late"), actorAddress());
    EXPECT_EQ(ExchangeApi::instance()->droppedMessages(), dropped + 1);
    EXPECT_TRUE(collection->calls().empty());
}

// Records, on the worker thread, the signal mask and the stack size it runs with.
class ThreadProbe : public RecordingCollectionService {
public:
    void logWarning(const WarningData& data) override
    {
        // With a null set nothing is blocked: the call only copies out the current mask.
        pthread_sigmask(SIG_BLOCK, nullptr, &workerMask);
        pthread_attr_t attributes;
        // A GNU extension that reports the attributes of a running thread; what it fills in has to
        // be released with pthread_attr_destroy.
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &workerStackSize);
        pthread_attr_destroy(&attributes);
        RecordingCollectionService::logWarning(data);
    }

    // Written by the worker without a lock; the test reads both fields only after it has joined
    // that thread.
    sigset_t workerMask{};
    std::size_t workerStackSize = 0;
};

sigset_t currentSignalMask()
{
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return mask;
}

// The caller blocks SIGUSR2 alone while it starts the worker. Afterwards SIGUSR2 must still be
// blocked and SIGINT must not be, which tells a restored mask both from a full one, left over from
// the start, and from an empty one.
TEST(WorkerThread, BlocksEverySignalHasItsOwnStackAndLeavesTheCallersMask)
{
    const std::string queueName = "SignalProbe";
    const auto probe = std::make_shared<ThreadProbe>();
    prax::detail::processCollectionService() = probe;
    sigset_t callerMask;
    sigemptyset(&callerMask);
    sigaddset(&callerMask, SIGUSR2);
    sigset_t savedMask;
    pthread_sigmask(SIG_SETMASK, &callerMask, &savedMask);

    const auto actor = boost::make_shared<PRAXServiceProxy>();
    actor->queue = boost::make_shared<PRAXServiceProxy::Queue>(actor, ExchangeApi::defaultInstance());
    ExchangeApi::instance()->registerQueue(queueName, actor->queue);
    actor->workerThread = prax::startWorkerThread(actor);
    // Taken before the test puts back its own saved mask, which would hide what startWorkerThread
    // left behind.
    const sigset_t maskAfterStart = currentSignalMask();
    // Put back ahead of the first assertion, so that a failing one cannot leave the altered mask
    // to later tests.
    pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);

    ExchangeApi::submitWithReply(boost::make_shared<const prax::SendWarningMessage>("W", "probe"),
                                 Address(ExchangeApi::instance()->exchangeName(), queueName))
        .get();
    // No terminate message is sent here: taking the queue out of the exchange is expected to end
    // the worker as well.
    ExchangeApi::instance()->unregisterQueue(queueName);
    ASSERT_TRUE(actor->workerThread.try_join_for(boost::chrono::seconds(10)));
    actor->queue.reset();
    prax::detail::processCollectionService().reset();

    // SIGKILL and SIGSTOP are absent because no thread can block them.
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGCHLD, SIGWINCH,
                             SIGRTMIN, SIGRTMAX}) {
        EXPECT_EQ(sigismember(&probe->workerMask, signal), 1) << "signal " << signal << " reaches the worker";
    }
    EXPECT_EQ(sigismember(&maskAfterStart, SIGUSR2), 1);
    EXPECT_EQ(sigismember(&maskAfterStart, SIGINT), 0) << "the caller's mask was not restored";
    // A lower bound, so that a stack size rounded up by the system passes too.
    EXPECT_GE(probe->workerStackSize, prax::workerStackSize);
}

// Needs a fresh process because the holder is process-wide: had an earlier test already obtained
// the service, there would be no first attempt left to fail.
TEST(ProductInfoHolder, AFailedFirstAttemptIsRetriedAtTheNextUse)
{
    EXPECT_IN_FRESH_PROCESS([] {
        using krprax::test::requireThat;
        krprax::platform::setProductInfoServiceUnavailable(true);
        bool failed = false;
        try {
            prax::detail::productInfoService();
        } catch (const std::exception&) {
            failed = true;
        }
        requireThat(failed, "an unavailable product information service was handed out");
        krprax::platform::setProductInfoServiceUnavailable(false);
        krprax::platform::ProductFacts facts;
        // The number is set only after the failed attempt, so reading it back shows that the
        // second use reached the host.
        facts.licenseNumber = "L-retried";
        krprax::platform::setProductFacts(facts);
        requireThat(prax::detail::productInfoService().licenseNumber() == "L-retried",
                    "the holder did not ask the host again");
    });
}

}  // namespace
