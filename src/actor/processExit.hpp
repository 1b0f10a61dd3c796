// SPDX-License-Identifier: MIT
// The worker's view of the process's exit. A worker that stop let go goes on with what
// was queued before the terminate message for as long as the process lives; once the
// process has begun to exit it starts no request (the platform's client cuts one in flight
// short), and what it leaves undelivered is counted.
#pragma once

#include <cstdint>

namespace prax::detail {

// Set by the library's exit-time handler; never cleared.
void markProcessExiting() noexcept;
bool processIsExiting() noexcept;

// Throws before a request starts once the process has begun to exit, or in a child forked
// by a host callback the worker ran.
void refuseRequestOnceExiting();

// Held by the worker for the whole of each message's handler but the terminate message's.
// The message is settled when its event has been posted and answered, or when its handler
// ends before the process has begun to exit; one whose handler ends during the exit (its
// post refused or cut short, or nothing posted at all) is left unsettled, as undelivered.
// What exit leaves undelivered in the worker's hands is what the queue has taken and the
// worker has not settled. Worker thread only.
class MessageInHand {
public:
    MessageInHand() noexcept;
    ~MessageInHand();
    MessageInHand(const MessageInHand&) = delete;
    MessageInHand& operator=(const MessageInHand&) = delete;

    // The collection service has the server's answer: nothing of it is left undelivered.
    static void delivered() noexcept;
};

// How many messages the worker has settled; read by any thread.
std::uint64_t settledMessages() noexcept;

}  // namespace prax::detail
