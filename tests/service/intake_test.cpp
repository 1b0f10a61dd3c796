// SPDX-License-Identifier: MIT
// Event intake and the host hooks, on a started service with a recording collection service.
// Each scenario runs in a fresh process, since the service starts once per process.
#include "service/CollectionServiceFactory.hpp"
#include "service/PRAXServiceImpl.hpp"
#include "support/RecordingCollectionService.hpp"
#include "support/freshProcess.hpp"
#include <krprax/host/exchange.hpp>
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using foundation::msg_svc::exchange::ExchangeApi;
using krprax::test::RecordingCollectionService;
using krprax::test::requireThat;
using prax::detail::PRAXServiceImpl;

// Sends events from the caller's side and judges them by the calls that a recording collection
// service noted as text. The helpers below fix the host facts, so that whole calls can be spelled
// out, and can park the worker inside one call while further events queue behind it. Facts and
// factory are set before start, and a parked worker has to be released before a test waits for
// later calls. This text is the record of the parking warning, which comes first.
const std::string heldCall = "logWarning(sessionKey=session-7 warningId=hold warningMessage=the worker)";

// A known front end and known product facts; start will use the given collection service.
void prepareHost(const std::shared_ptr<RecordingCollectionService>& collection)
{
    krprax::platform::FrontEndAnswers answers;
    answers.sessionKey = "session-7";
    answers.optInChosen = true;
    krprax::platform::setFrontEnd(answers);
    krprax::platform::ProductFacts facts;
    facts.productsInUse = {"Core", "Signal"};
    facts.machineHash = "hash-7";
    facts.licenseNumber = "L-7";
    facts.entitlementId = "E-7";
    facts.kavlorVersion = "7.0.1";
    facts.releaseFamily = "R2031b";
    facts.osPlatform = "glnxa64";
    facts.osVersion = "12";
    krprax::platform::setProductFacts(facts);
    // The factory hands back the caller's own object, so the test can read what the worker
    // recorded. The captured shared_ptr keeps that object alive as long as the factory is set.
    prax::detail::setCollectionServiceFactory([collection] { return collection; });
}

// Starts the service and keeps the worker busy inside one call until the collection is released.
void startWithWorkerHeld(PRAXServiceImpl& service, RecordingCollectionService& collection)
{
    service.start();
    // The hold has to be in place before the warning is sent, or the worker could finish that call
    // and go on.
    collection.holdCalls();
    service.sendWarning("hold", "the worker");
    // Past this wait the worker is inside the call, so whatever a test sends next stays queued
    // until release.
    requireThat(collection.waitUntilHeld(), "the worker never took the first message");
}

TEST(Intake, EveryOperationSubmitsItsMessageWithoutWaitingForTheWorker)
{
    EXPECT_IN_FRESH_PROCESS([] {
        struct Operation {
            std::function<void(PRAXServiceImpl&)> call;
            std::string expectedCall;  // empty: the message reaches no collection-service call
        };
        // Each entry pairs an operation with the exact record it should leave. The values are
        // those of prepareHost or the arguments in the lambda.
        const std::vector<Operation> operations = {
            {[](PRAXServiceImpl& s) { s.sendSessionStart(); },
             "logSessionStart(sessionKey=session-7 licenseNumber=L-7 entitlementId=E-7 kavlorVersion=7.0.1 "
             "releaseFamily=R2031b osPlatform=glnxa64 osVersion=12 machineHash=hash-7 ipAddresses={})"},
            {[](PRAXServiceImpl& s) { s.sendUnhandledError("E:id", "boom", "fft"); },
             "logUnhandledError(sessionKey=session-7 errorId=E:id errorMessage=boom functionName=fft)"},
            {[](PRAXServiceImpl& s) { s.sendWarning("W:id", "mind"); },
             "logWarning(sessionKey=session-7 warningId=W:id warningMessage=mind)"},
            {[](PRAXServiceImpl& s) { s.sendSessionStop(); },
             "logSessionStop(sessionKey=session-7 chosen=true products={Core,Signal} entitlementId=E-7 "
             "machineHash=hash-7 kavlorVersion=7.0.1)"},
            {[](PRAXServiceImpl& s) { s.sendUpdate("an update"); }, ""},
            {[](PRAXServiceImpl& s) { s.sendStartupTiming(3, "desktop", 2.5, 0.75, 0.0625); },
             "logStartupTiming(sessionKey=session-7 total=2.5 item=0.75 gap=0.0625 depth=3 name=desktop)"},
            {[](PRAXServiceImpl& s) { s.logFunctionUsage("toolbox/signal/fft.m"); },
             "logFunctionUsage(sessionKey=session-7 functionPath=toolbox/signal/fft.m)"},
            // Longer than a message keeps inside itself.
            {[](PRAXServiceImpl& s) { s.logFunctionUsage("toolbox/" + std::string(200, 'd') + "/f.m"); },
             "logFunctionUsage(sessionKey=session-7 functionPath=toolbox/" + std::string(200, 'd') + "/f.m)"},
        };
        const auto collection = std::make_shared<RecordingCollectionService>();
        prepareHost(collection);
        PRAXServiceImpl service;
        startWithWorkerHeld(service, *collection);

        std::vector<std::string> expected{heldCall};
        // The eight operations take turns, so each runs 1,250 times. sendUpdate leaves no record,
        // which makes 7 x 1,250 = 8,750 expected calls, and 8,751 with the held one.
        for (std::size_t i = 0; i < 10'000; ++i) {
            const auto& operation = operations[i % operations.size()];
            operation.call(service);
            if (!operation.expectedCall.empty()) {
                expected.push_back(operation.expectedCall);
            }
        }
        // The held call is already on record. A count still at 1 shows that all 10,000 operations
        // returned while the worker was stuck.
        requireThat(collection->calls().size() == 1, "an operation waited for the worker");
        collection->release();
        requireThat(collection->waitForCalls(expected.size()), "not every message reached the worker");
        // Stopping before the comparison lets the worker finish its queue, so a surplus call would
        // show up as a difference too.
        service.stop();
        requireThat(collection->calls() == expected, "the calls differ from the operations, in content or order");
    });
}

TEST(Intake, SessionStopReportsTheProductsInUseAtTheMomentOfTheCall)
{
    EXPECT_IN_FRESH_PROCESS([] {
        const auto collection = std::make_shared<RecordingCollectionService>();
        prepareHost(collection);
        PRAXServiceImpl service;
        startWithWorkerHeld(service, *collection);

        // The worker is still held, so this message waits in the queue while the facts change
        // below. That separates what is read at the call from what is read during handling.
        service.sendSessionStop();
        auto later = krprax::platform::productFacts();
        // Products and entitlement both change, so the record tells the two moments apart:
        // {Core,Signal} comes from the call, E-later from the handling.
        later.productsInUse = {"Later"};
        later.entitlementId = "E-later";
        krprax::platform::setProductFacts(later);
        collection->release();

        requireThat(collection->waitForCalls(2), "the session stop was not handled");
        // The products are taken at the call, the other facts when the worker handles it.
        requireThat(collection->calls()[1] == "logSessionStop(sessionKey=session-7 chosen=true products={Core,Signal} "
                                              "entitlementId=E-later machineHash=hash-7 kavlorVersion=7.0.1)",
                    "unexpected session stop: " + collection->calls()[1]);
        service.stop();
    });
}

TEST(Intake, AFailingProductQueryReachesTheCallerOfSessionStopAndAFailedLookupIsRetried)
{
    EXPECT_IN_FRESH_PROCESS([] {
        PRAXServiceImpl service;
        // The service is not started in this scenario, so a message that does get submitted shows
        // as one more drop. The counter thus tells whether a call reached the exchange.
        const auto droppedBefore = ExchangeApi::instance()->droppedMessages();
        krprax::platform::setProductInfoServiceUnavailable(true);
        bool unavailable = false;
        try {
            service.sendSessionStop();
        } catch (const std::exception&) {
            unavailable = true;
        }
        requireThat(unavailable, "an unavailable product information service went unnoticed");

        krprax::platform::setProductInfoServiceUnavailable(false);
        krprax::platform::setFailingProductQuery("productsInUse");
        bool failed = false;
        try {
            // The same object is used again, so a remembered failure of the first lookup would
            // show in the calls that follow.
            service.sendSessionStop();
        } catch (const std::runtime_error&) {
            failed = true;
        }
        requireThat(failed, "a failing productsInUse query did not reach the caller");
        // Both calls threw before submitting, so the counter has not moved.
        requireThat(ExchangeApi::instance()->droppedMessages() == droppedBefore, "a failed call still submitted");

        krprax::platform::setFailingProductQuery("");
        service.sendSessionStop();  // not started: submitted to no queue, dropped and counted
        requireThat(ExchangeApi::instance()->droppedMessages() == droppedBefore + 1,
                    "the retried lookup did not lead to a submission");
    });
}

TEST(Intake, OperationsBeforeStartAndAfterStopAreDroppedByTheExchangeWithoutThrowing)
{
    EXPECT_IN_FRESH_PROCESS([] {
        const auto collection = std::make_shared<RecordingCollectionService>();
        prepareHost(collection);
        PRAXServiceImpl service;
        const auto droppedBefore = ExchangeApi::instance()->droppedMessages();
        // This event is not kept for the worker that starts on the next line: it counts as one of
        // the two drops, the warning after stop as the other.
        service.logFunctionUsage("before/start.m");
        service.start();
        service.stop();
        service.sendWarning("W", "after stop");
        requireThat(ExchangeApi::instance()->droppedMessages() == droppedBefore + 2, "the drops were not counted");
        requireThat(collection->calls().empty(), "a message outside the run reached the worker");
    });
}

TEST(Intake, ManyThreadsKeepTheOrderOfEachThread)
{
    EXPECT_IN_FRESH_PROCESS([] {
        constexpr int threads = 8;
        constexpr int perThread = 500;
        const auto collection = std::make_shared<RecordingCollectionService>();
        prepareHost(collection);
        PRAXServiceImpl service;
        service.start();

        std::vector<std::thread> callers;
        for (int thread = 0; thread < threads; ++thread) {
            callers.emplace_back([&service, thread] {
                for (int sequence = 0; sequence < perThread; ++sequence) {
                    // The path carries the thread and its running number, for example "3/17" for
                    // the eighteenth event of thread 3.
                    service.logFunctionUsage(std::to_string(thread) + "/" + std::to_string(sequence));
                }
            });
        }
        for (auto& caller : callers) {
            caller.join();
        }
        // 8 threads with 500 events each make 4,000 calls. The callers are joined first, so
        // nothing is sent after stop begins.
        requireThat(collection->waitForCalls(threads * perThread), "not every message reached the worker");
        service.stop();

        // Holds for each thread the number its next event must carry. Events of different threads
        // may mix freely.
        std::vector<int> next(threads, 0);
        const std::string prefix = "logFunctionUsage(sessionKey=session-7 functionPath=";
        for (const auto& call : collection->calls()) {
            // Cuts off the prefix and the closing parenthesis:
            // "logFunctionUsage(sessionKey=session-7 functionPath=3/17)" leaves "3/17".
            const auto path = call.substr(prefix.size(), call.size() - prefix.size() - 1);
            const auto slash = path.find('/');
            const int thread = std::stoi(path.substr(0, slash));
            // After "3/16", next[3] is 17, so "3/18" or a second "3/16" would fail here. The
            // increment readies the entry for that thread's following event.
            requireThat(std::stoi(path.substr(slash + 1)) == next[thread]++, "thread order broken at " + call);
        }
    });
}

TEST(Hooks, ReportEnabledWarningsAndEveryErrorOncePerConnection)
{
    EXPECT_IN_FRESH_PROCESS([] {
        const auto collection = std::make_shared<RecordingCollectionService>();
        prepareHost(collection);
        PRAXServiceImpl service;
        krprax::platform::registerService(&service);
        service.start();
        service.connectCallbacks();

        // The last argument marks the warning as disabled. It is issued first, so a report of it
        // would stand at the head of the record and break the final comparison.
        krprax::platform::issueWarning(builtins::Warning("W:off", u"disabled by the user", true));
        // An error with empty fields is still reported, with nothing after each equals sign.
        krprax::platform::raiseUnhandledError(ErrorEnvelope("", "", ""));
        // The text goes in as UTF-16 and is expected as a narrow string, so the conversion of
        // non-ASCII characters is checked as well.
        krprax::platform::issueWarning(builtins::Warning("W:on", u"caf\u00e9 \u6f22", false));
        requireThat(collection->waitForCalls(2), "the hooks did not report");

        service.connectCallbacks();
        // Two connections now exist, so this single error is reported twice and the count goes
        // from 2 to 4.
        krprax::platform::raiseUnhandledError(ErrorEnvelope("E:twice", "bad", "solve"));
        requireThat(collection->waitForCalls(4), "a second connection did not report again");
        service.stop();
        // The platform was given a plain pointer to a local object, so it is taken back before
        // that object goes out of scope.
        krprax::platform::registerService(nullptr);

        const std::string error = "logUnhandledError(sessionKey=session-7 errorId=E:twice errorMessage=bad "
                                  "functionName=solve)";
        const std::vector<std::string> expected = {
            "logUnhandledError(sessionKey=session-7 errorId= errorMessage= functionName=)",
            "logWarning(sessionKey=session-7 warningId=W:on warningMessage=caf\u00e9 \u6f22)",
            error,
            error,
        };
        requireThat(collection->calls() == expected, "unexpected reports");
    });
}

}  // namespace
