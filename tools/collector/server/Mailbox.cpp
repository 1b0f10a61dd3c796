// SPDX-License-Identifier: MIT
#include "collector/server/Mailbox.hpp"

#include <boost/asio/post.hpp>

#include <utility>

namespace krprax::collector {

void Mailbox::post(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!io_)
        return;
    waiting_.push_back(std::move(work));
    if (waiting_.size() == 1)
        boost::asio::post(*io_, [self = shared_from_this()] { self->deliver(); });
}

void Mailbox::deliver()
{
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work.swap(waiting_);
    }
    for (auto& item : work)
        item();
}

void Mailbox::close()
{
    std::vector<std::function<void()>> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    io_ = nullptr;
    dropped.swap(waiting_);  // destroyed after the lock is let go
}

}  // namespace krprax::collector
