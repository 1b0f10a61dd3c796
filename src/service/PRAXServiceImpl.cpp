// SPDX-License-Identifier: MIT
#include "service/PRAXServiceImpl.hpp"

#include "actor/Messages.hpp"
#include "actor/PRAXServiceProxy.hpp"
#include "actor/processCollectionService.hpp"
#include "actor/productInfoService.hpp"
#include "actor/startWorkerThread.hpp"
#include "service/CollectionServiceFactory.hpp"
#include "service/ResettableOnceFlag.hpp"
#include "service/intake/IntakeBudget.hpp"
#include "service/intake/submitToActor.hpp"
#include "service/onIssuedWarning.hpp"
#include "service/onUnhandledError.hpp"
#include "service/undeliveredAtExit.hpp"
#include "shared/forkedChild/ForkedChild.hpp"
#include "udc/udcLoggers.hpp"
#include <krprax/host/notifications.hpp>

#include <boost/chrono.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/weak_ptr.hpp>

namespace prax::detail {

namespace {

using foundation::msg_svc::exchange::ExchangeApi;

enum ServiceState : int { NotStarted = 0, Starting = 1, Running = 2, Stopped = 3 };

// The lifecycle is process-wide: shared by every service object the entry function returns.
ServiceState state = NotStarted;
boost::mutex lifecycleMutex;
ResettableOnceFlag startFlag;
ResettableOnceFlag stopFlag;
boost::weak_ptr<PRAXServiceProxy> actorReference;

// A child forked before the service left its first state is a process like any other.
[[maybe_unused]] const bool forkRuleSaid = (util::markOnlyChildrenOfALibraryInUse(), true);

// Every change of the state goes through here: a fork marks its child once it has left
// `NotStarted`.
void setState(ServiceState next)
{
    state = next;
    util::setLibraryInUse(next != NotStarted);
}

// Waiting longer for a busy worker would hold up the host's shutdown.
constexpr boost::chrono::nanoseconds workerJoinTimeout{1'000'000'000};

// What host threads reach and the worker would otherwise make at its first use, made before
// the worker exists, so that no host thread ever waits for the worker to finish making it.
void makeWhatHostThreadsShare()
{
    intakeBudget();
    actorAddress();
    try {
        productInfoService();
    } catch (...) {
        // The host cannot answer yet: it is asked again, and the failure met, at the next use.
    }
}

void startWorker()
{
    const boost::lock_guard<boost::mutex> lock(lifecycleMutex);
    if (state != NotStarted) {
        return;
    }
    makeWhatHostThreadsShare();
    processCollectionService() = makeCollectionService();

    const auto actor = boost::make_shared<PRAXServiceProxy>();
    actorReference = actor;
    const auto exchange = ExchangeApi::instance();
    actor->queue = boost::make_shared<PRAXServiceProxy::Queue>(actor, ExchangeApi::defaultInstance());
    exchange->registerQueue(actorName, actor->queue);
    setState(Starting);
    watchForProcessExit(actor->queue);

    try {
        actor->workerThread = startWorkerThread(actor);
    } catch (...) {
        // Nothing would ever drain the queue: take it out of service, so that events are
        // dropped at once instead of piling up, and a later start can begin anew.
        exchange->unregisterQueue(actorName);
        actor->queue.reset();
        setState(NotStarted);
        throw;
    }
    ExchangeApi::submitWithReply(boost::make_shared<const StartMessage>(), actorAddress()).get();
    setState(Running);
}

void stopWorker()
{
    const boost::lock_guard<boost::mutex> lock(lifecycleMutex);
    switch (state) {
    case NotStarted: setState(Stopped); break;
    case Running:
        if (const auto actor = actorReference.lock()) {
            // Awaited, so a worker lingering after its last batch takes it at once; the
            // reply itself only tells whether it was handled or dropped.
            rememberTerminateReply(
                ExchangeApi::submitWithReply(boost::make_shared<const TerminateMessage>(), actorAddress()));
            const auto deadline = boost::chrono::steady_clock::now() + workerJoinTimeout;
            if (actor->workerThread.joinable() && !actor->workerThread.try_join_until(deadline)) {
                // It goes on with what was queued before the terminate message while the
                // process lives; an exit meanwhile counts what it leaves.
                udcLogger.log(foundation::core::log::traceLevel, "stop: the worker was still busy after ",
                              workerJoinTimeout.count() / 1'000'000,
                              " ms and was let go; it goes on with what was queued before stop");
                actor->workerThread.detach();
            }
        }
        setState(Stopped);
        break;
    case Starting:
    case Stopped: break;
    }
}

}  // namespace

void PRAXServiceImpl::start()
{
    // In a forked child the service is not running: its worker stayed in the parent.
    if (util::inForkedChild()) {
        return;
    }
    const util::HostCallInProgress call;
    startFlag.callOnce(startWorker);
}

void PRAXServiceImpl::stop()
{
    // Nothing to stop, and the locks on the way may be held by threads left in the parent.
    if (util::inForkedChild()) {
        return;
    }
    const util::HostCallInProgress call;
    stopFlag.callOnce(stopWorker);
    // Nothing is queued any more: what the stopping thread holds of the budget goes back.
    intakeBudget().returnUnusedQuota();
}

void PRAXServiceImpl::connectCallbacks()
{
    // The hooks would only drop what they were given.
    if (util::inForkedChild()) {
        return;
    }
    const util::HostCallInProgress call;
    Kestrelon::ErrorRecovery::connectUnhandledErrorCallback(
        Kestrelon::ErrorRecovery::UnhandledErrorSlot(&onUnhandledError));
    builtins::connectIssuedWarningCallback(builtins::IssuedWarningSlot(&onIssuedWarning));
}

void PRAXServiceImpl::sendSessionStart()
{
    submitToActor<SendSessionStartMessage>(IntakeKind::Event);
}

void PRAXServiceImpl::sendUnhandledError(const std::string& identifier, const std::string& message,
                                         const std::string& functionName)
{
    submitToActor<SendUnhandledErrorMessage>(IntakeKind::Event, identifier, message, functionName);
}

void PRAXServiceImpl::sendWarning(const std::string& identifier, const std::string& message)
{
    submitToActor<SendWarningMessage>(IntakeKind::Event, identifier, message);
}

void PRAXServiceImpl::sendSessionStop()
{
    // Before the host's product facts, which the worker may have been reading at the fork.
    if (util::droppedInForkedChild()) {
        return;
    }
    const util::HostCallInProgress call;
    // The products of the moment of the call, however late the worker handles the message.
    const auto products = productInfoService().productsInUse();
    submitToActor<SendSessionStopMessage>(IntakeKind::Event, products);
}

void PRAXServiceImpl::sendUpdate(const std::string& update)
{
    submitToActor<SendUpdateMessage>(IntakeKind::Event, update);
}

void PRAXServiceImpl::sendStartupTiming(std::uint64_t depth, const std::string& name, double total, double item,
                                        double gap)
{
    submitToActor<SendStartupTimingMessage>(IntakeKind::Notice, total, item, gap, depth, name);
}

void PRAXServiceImpl::logFunctionUsage(const std::string& functionPath)
{
    static_assert(util::fitsRecycledBlock<LogFunctionUsageMessage, IntakeCharge>,
                  "a function-usage message fits a recycled block");
    submitToActor<LogFunctionUsageMessage>(IntakeKind::Notice, functionPath);
}

}  // namespace prax::detail
