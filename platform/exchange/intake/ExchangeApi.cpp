// SPDX-License-Identifier: MIT
#include "platform/exchange/ReplySlot.hpp"
#include "platform/exchange/intake/Exchange.hpp"
#include "platform/exchange/intake/LinkedEnvelope.hpp"

#include <boost/make_shared.hpp>

#include <utility>

namespace foundation::msg_svc::exchange {

namespace {

const boost::shared_ptr<Exchange>& processExchange()
{
    // Never destroyed: detached workers may still submit while the process exits. Not made
    // with make_shared: every delivery copies a weak reference, and the reference counts
    // must not share a cache line with what every submission reads of the exchange.
    static const auto* const exchange = new boost::shared_ptr<Exchange>(new Exchange("local"));
    return *exchange;
}

}  // namespace

ExchangeApi::~ExchangeApi() = default;

boost::shared_ptr<ExchangeApi> ExchangeApi::instance()
{
    // The exchange lives as long as the process, so the handle owns nothing: copying it
    // touches no reference count that every submitting thread would share.
    // Never destroyed, like the exchange.
    static const auto* const unowned =
        new boost::shared_ptr<ExchangeApi>(boost::shared_ptr<ExchangeApi>(), processExchange().get());
    return *unowned;
}

boost::weak_ptr<Exchange> ExchangeApi::defaultInstance()
{
    return processExchange();
}

ReplyFuture ExchangeApi::submitWithReply(const MessagePtr& message, const Address& address)
{
    auto slot = boost::make_shared<ReplySlot>();
    auto future = slot->future();
    processExchange()->route(address, LinkedEnvelope::make(message, RoutingData{std::move(slot)}));
    return future;
}

}  // namespace foundation::msg_svc::exchange
