// SPDX-License-Identifier: MIT
#include "actor/PRAXServiceProxy.hpp"

#include "actor/Messages.hpp"
#include "actor/processCollectionService.hpp"
#include "actor/processExit.hpp"
#include "actor/productInfoService.hpp"
#include "shared/forkedChild/ForkedChild.hpp"
#include <krprax/host/diagnostic_logger.hpp>
#include <krprax/host/frontend.hpp>

#include <boost/exception/diagnostic_information.hpp>

#include <stdexcept>
#include <utility>

namespace prax {

namespace {

using foundation::msg_svc::exchange::ExchangeApi;
using foundation::msg_svc::exchange::Reply;
using foundation::msg_svc::exchange::ReplyPtr;

// Never destroyed: a worker that stop let go may still write to it while the process exits.
const foundation::core::log::diagnostic_logger& praxLogger =
    *new foundation::core::log::diagnostic_logger("PRAXLogger");

// What the worker keeps allocated for the path of the next notice.
constexpr std::size_t keptPathRoom = 4096;

UsageDataCollectionService& collectionService()
{
    const auto& service = detail::processCollectionService();
    if (!service) {
        throw std::logic_error("no collection service has been created");
    }
    return *service;
}

// True in a child that a host callback the worker ran (an opt-in query, a product fact, a
// log sink) forked without exec: the worker is that child's only thread, and the queue it
// goes on with is a copy of the parent's, which the parent delivers whole. The handler it
// was in reaches its request, which is refused there; from then on it takes up nothing:
// no message, no host query, no post, no reply, no log record.
bool workerInForkedChild() noexcept
{
    return util::inForkedChild();
}

// Runs the body of an event handler: a failure is logged and the event dropped, and the
// worker goes on with the next message.
template <class Body>
ReplyPtr reportEvent(Body&& body)
{
    if (workerInForkedChild()) {
        return {};
    }
    const detail::MessageInHand inHand;
    try {
        std::forward<Body>(body)();
    } catch (...) {
        // Forked inside the body: its post was refused there, and a logger's lock may be held.
        if (workerInForkedChild()) {
            return {};
        }
        if (praxLogger.isEnabled(foundation::core::log::exceptionLevel)) {
            praxLogger.write(foundation::core::log::exceptionLevel,
                             "Exception caught: " + boost::current_exception_diagnostic_information(true));
        }
    }
    if (workerInForkedChild()) {
        return {};
    }
    return Reply::defaultReply();
}

}  // namespace

PRAXServiceProxy::~PRAXServiceProxy()
{
    queue.reset();
    if (workerThread.joinable()) {
        workerThread.detach();
    }
}

// Every handler but the terminate message's holds its message in hand, events or not: the
// count of what exit leaves undelivered compares the messages the queue has taken with those
// the worker has settled, and takes the terminate message, no event, off by itself.
ReplyPtr PRAXServiceProxy::handle(const StartMessage&)
{
    if (workerInForkedChild()) {
        return {};
    }
    const detail::MessageInHand inHand;
    return Reply::defaultReply();
}

ReplyPtr PRAXServiceProxy::handle(const TerminateMessage&)
{
    if (workerInForkedChild()) {
        return {};
    }
    ExchangeApi::instance()->unregisterQueue(actorName);
    return Reply::defaultReply();
}

ReplyPtr PRAXServiceProxy::handle(const SendUpdateMessage&)
{
    if (workerInForkedChild()) {
        return {};
    }
    const detail::MessageInHand inHand;
    return Reply::defaultReply();
}

ReplyPtr PRAXServiceProxy::handle(const SendSessionStartMessage&)
{
    return reportEvent([] {
        StartupData data;
        data.sessionKey = getSessionKey();
        const auto& product = detail::productInfoService();
        data.licenseNumber = product.licenseNumber();
        data.entitlementId = product.entitlementId();
        data.kavlorVersion = product.kavlorVersion();
        data.releaseFamily = product.releaseFamily();
        data.osPlatform = product.osPlatform();
        data.osVersion = product.osVersion();
        data.machineHash = product.machineHash();
        collectionService().logSessionStart(data);
    });
}

ReplyPtr PRAXServiceProxy::handle(const SendSessionStopMessage& message)
{
    return reportEvent([&message] {
        ShutdownData data;
        data.sessionKey = getSessionKey();
        data.chosen = isOptInChosen();
        data.products = message.products();
        const auto& product = detail::productInfoService();
        data.entitlementId = product.entitlementId();
        data.machineHash = product.machineHash();
        data.kavlorVersion = product.kavlorVersion();
        collectionService().logSessionStop(data);
    });
}

ReplyPtr PRAXServiceProxy::handle(const SendUnhandledErrorMessage& message)
{
    return reportEvent([&message] {
        UnhandledErrorData data;
        data.sessionKey = getSessionKey();
        data.errorId = message.identifier();
        data.errorMessage = message.message();
        data.functionName = message.functionName();
        collectionService().logUnhandledError(data);
    });
}

ReplyPtr PRAXServiceProxy::handle(const SendWarningMessage& message)
{
    return reportEvent([&message] {
        WarningData data;
        data.sessionKey = getSessionKey();
        data.warningId = message.identifier();
        data.warningMessage = message.message();
        collectionService().logWarning(data);
    });
}

ReplyPtr PRAXServiceProxy::handle(const SendStartupTimingMessage& message)
{
    return reportEvent([&message] {
        StartupTimingData data;
        data.sessionKey = getSessionKey();
        data.total = message.total();
        data.item = message.item();
        data.gap = message.gap();
        data.depth = message.depth();
        data.name = message.name();
        collectionService().logStartupTiming(data);
    });
}

ReplyPtr PRAXServiceProxy::handle(const LogFunctionUsageMessage& message)
{
    return reportEvent([&message] {
        // Kept from notice to notice, which come by the thousand: assigning into texts that
        // have their room already allocates nothing. A long path's room is not kept.
        thread_local FunctionUsageData data;
        data.sessionKey = getSessionKey();
        data.functionPath = message.functionPath();
        collectionService().logFunctionUsage(data);
        if (data.functionPath.capacity() > keptPathRoom) {
            std::string().swap(data.functionPath);
        }
    });
}

void run(const boost::shared_ptr<PRAXServiceProxy>& actor)
{
    actor->queue->deliverMessages();
}

}  // namespace prax
