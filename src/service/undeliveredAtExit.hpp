// SPDX-License-Identifier: MIT
// What the worker leaves undelivered when the process exits before it is done: from the
// first of the library's exit-time handlers on, the worker starts no request; the actor's
// queue is taken out of service, and what it still held, with the message the worker had in
// hand, is counted and logged once at level 1 on "prax".
#pragma once

#include "host/exchange.hpp"

namespace prax::detail {

// Registers the exit-time handler, once per process; called before the worker starts.
void watchForProcessExit();

// The reply to the terminate message of a stop that let the worker go: when the exit drops
// that message with the rest, it is not counted, since it is no event.
void rememberTerminateReply(foundation::msg_svc::exchange::ReplyFuture reply);

}  // namespace prax::detail
