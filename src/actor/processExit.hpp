// SPDX-License-Identifier: MIT
// The worker's view of the process's exit. A worker that stop let go goes on with what
// was queued before the terminate message for as long as the process lives; once the
// process has begun to exit it starts no request (the platform's client cuts one in flight
// short), and what it leaves undelivered is counted.
#pragma once

namespace prax::detail {

// Set by the library's exit-time handler; never cleared.
void markProcessExiting() noexcept;
bool processIsExiting() noexcept;

// Throws before a request starts once the process has begun to exit.
void refuseRequestOnceExiting();

// Marks the message the worker is handling as in hand until its event has been posted or
// its handler ends, so that the count of what exit leaves undelivered includes it.
// Worker thread only.
class MessageInHand {
public:
    MessageInHand() noexcept;
    ~MessageInHand();
    MessageInHand(const MessageInHand&) = delete;
    MessageInHand& operator=(const MessageInHand&) = delete;

    // The collection service has the server's answer: nothing of it is left undelivered.
    static void delivered() noexcept;
    static bool any() noexcept;
};

}  // namespace prax::detail
