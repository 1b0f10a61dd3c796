// SPDX-License-Identifier: MIT
#include "collector/server/Mailbox.hpp"

#include <boost/asio/post.hpp>

#include <utility>

namespace krprax::collector {

void Mailbox::post(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (io_)
        boost::asio::post(*io_, std::move(work));
}

void Mailbox::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    io_ = nullptr;
}

}  // namespace krprax::collector
