// SPDX-License-Identifier: MIT
// Seeded fault: terminating a queue does nothing, so its drain goes on after the queue was
// taken out of service.
#include <krprax/host/exchange.hpp>

void foundation::msg_svc::exchange::DefaultMessageQueue::terminate() {}
