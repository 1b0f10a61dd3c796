// SPDX-License-Identifier: MIT
#include "host/exchange.hpp"

#include <boost/make_shared.hpp>

namespace foundation::msg_svc::exchange {

Reply::~Reply() = default;

ReplyPtr Reply::defaultReply()
{
    // Never destroyed: detached workers may still answer while the process exits.
    static const ReplyPtr* const reply = new ReplyPtr(boost::make_shared<const Reply>());
    return *reply;
}

}  // namespace foundation::msg_svc::exchange
