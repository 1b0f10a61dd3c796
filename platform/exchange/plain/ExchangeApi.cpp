// SPDX-License-Identifier: MIT
#include "platform/exchange/ReplySlot.hpp"
#include "platform/exchange/plain/Exchange.hpp"

#include <boost/make_shared.hpp>

#include <utility>

namespace foundation::msg_svc::exchange {

namespace {

const boost::shared_ptr<Exchange>& processExchange()
{
    // Never destroyed: detached workers may still submit while the process exits.
    static const auto* const exchange = new boost::shared_ptr<Exchange>(boost::make_shared<Exchange>("local"));
    return *exchange;
}

}  // namespace

ExchangeApi::~ExchangeApi() = default;

boost::shared_ptr<ExchangeApi> ExchangeApi::instance()
{
    return processExchange();
}

boost::weak_ptr<Exchange> ExchangeApi::defaultInstance()
{
    return processExchange();
}

ReplyFuture ExchangeApi::submitWithReply(const MessagePtr& message, const Address& address)
{
    auto slot = boost::make_shared<ReplySlot>();
    auto future = slot->future();
    processExchange()->route(address, boost::make_shared<const Envelope>(message, RoutingData{std::move(slot)}));
    return future;
}

}  // namespace foundation::msg_svc::exchange
