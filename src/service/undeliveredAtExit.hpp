// SPDX-License-Identifier: MIT
// What the worker leaves undelivered when the process exits before it is done: from the
// first of the library's exit-time handlers on, the worker starts no request; the actor's
// queue is taken out of service, and what it still held, with what the worker took and did
// not deliver, is counted and logged once at level 1 on "prax".
#pragma once

#include <krprax/host/exchange.hpp>

#include <boost/shared_ptr.hpp>

namespace prax::detail {

// Registers the exit-time handler, once per process; called before the worker starts,
// with the actor's queue, whose messages it accounts for.
void watchForProcessExit(boost::shared_ptr<foundation::msg_svc::exchange::DefaultMessageQueue> queue);

// The reply to the terminate message of stop, kept before stop waits for the worker: the
// terminate message is no event, so it is not counted when the exit drops it with the rest,
// and once the worker has taken it, everything before it has been handled.
void rememberTerminateReply(foundation::msg_svc::exchange::ReplyFuture reply);

}  // namespace prax::detail
