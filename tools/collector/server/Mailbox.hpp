// SPDX-License-Identifier: MIT
#pragma once

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace krprax::collector {

// Hands work to the server's threads from any thread (the store's writer telling a session
// its record is committed, a stream's new frame), and drops it once the server is gone, so
// that nothing is ever posted to a context that no longer exists. What comes while no
// server thread has yet run the work before is run with it: a commit answering many
// requests wakes the server once, and a server thread, not the writer, hands each answer
// on to its connection's strand. The work holds no executor: a strand that outlived its
// context would lock a mutex gone with it.
class Mailbox : public std::enable_shared_from_this<Mailbox> {
public:
    explicit Mailbox(boost::asio::io_context& io) : io_(&io) {}

    // Runs `work` on one of the server's threads, unless the server is closed.
    void post(std::function<void()> work);
    // From now on nothing is posted; called by the server before its context goes.
    void close();

private:
    void deliver();

    std::mutex mutex_;
    boost::asio::io_context* io_;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace krprax::collector
