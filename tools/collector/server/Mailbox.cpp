// SPDX-License-Identifier: MIT
#include "collector/server/Mailbox.hpp"

#include <boost/asio/post.hpp>

#include <utility>

namespace krprax::collector {

void Mailbox::post(const boost::asio::any_io_executor& executor, std::function<void()> work)
{
    // Posted under the lock: once close() returns, no post is under way. Work not posted
    // is destroyed after the lock is let go, with the parameter.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!closed_)
        boost::asio::post(executor, std::move(work));
}

void Mailbox::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
}

}  // namespace krprax::collector
