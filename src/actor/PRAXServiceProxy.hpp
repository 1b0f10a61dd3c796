// SPDX-License-Identifier: MIT
// The service actor: owns the worker thread and the queue registered as "PRAXServiceProxy".
// Its handlers run on the worker thread only, one message at a time.
#pragma once

#include <krprax/host/exchange.hpp>

#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include <string>

namespace prax {

class StartMessage;
class TerminateMessage;
class SendSessionStartMessage;
class SendSessionStopMessage;
class SendUpdateMessage;
class SendUnhandledErrorMessage;
class SendWarningMessage;
class SendStartupTimingMessage;
class LogFunctionUsageMessage;

// The actor's queue name on the exchange, and the second part of every address sent to it.
// A literal, never destroyed: a worker that stop let go may still use it while the process
// exits and runs the destructors of statics.
inline constexpr const char* actorName = "PRAXServiceProxy";

class PRAXServiceProxy {
public:
    using Queue = foundation::msg_svc::exchange::ActorMessageQueue<PRAXServiceProxy>;
    using ReplyPtr = foundation::msg_svc::exchange::ReplyPtr;

    PRAXServiceProxy() = default;
    // Releases the queue, then lets a still attached thread go (never joins it).
    ~PRAXServiceProxy();
    PRAXServiceProxy(const PRAXServiceProxy&) = delete;
    PRAXServiceProxy& operator=(const PRAXServiceProxy&) = delete;

    ReplyPtr handle(const StartMessage& message);
    ReplyPtr handle(const TerminateMessage& message);
    ReplyPtr handle(const SendSessionStartMessage& message);
    ReplyPtr handle(const SendSessionStopMessage& message);
    ReplyPtr handle(const SendUpdateMessage& message);
    ReplyPtr handle(const SendUnhandledErrorMessage& message);
    ReplyPtr handle(const SendWarningMessage& message);
    ReplyPtr handle(const SendStartupTimingMessage& message);
    ReplyPtr handle(const LogFunctionUsageMessage& message);

    boost::thread workerThread;
    boost::shared_ptr<Queue> queue;
};

// The worker thread's entry: drains the actor's queue until the queue is taken out of service.
void run(const boost::shared_ptr<PRAXServiceProxy>& actor);

}  // namespace prax
