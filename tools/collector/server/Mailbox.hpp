// SPDX-License-Identifier: MIT
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <mutex>

namespace krprax::collector {

// Hands work to a connection's executor (its strand on the server's threads) from any
// thread (the store's writer telling a session its record is committed, a stream's new
// frame), and drops it once the server is gone, so that nothing is ever posted to a
// context that no longer exists.
class Mailbox {
public:
    // Runs `work` on `executor`, unless the server is closed.
    void post(const boost::asio::any_io_executor& executor, std::function<void()> work);
    // From now on nothing is posted; called by the server before its context goes.
    void close();

private:
    std::mutex mutex_;
    bool closed_ = false;
};

}  // namespace krprax::collector
