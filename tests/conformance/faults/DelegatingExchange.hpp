// SPDX-License-Identifier: MIT
// The platform's exchange behind a front that a fault changes one operation of; the front is
// what ExchangeApi::instance() answers in the fault's variant of the kit.
#pragma once

#include "realSymbol.hpp"

#include <krprax/host/exchange.hpp>

namespace krprax::conformance::faults {

class DelegatingExchange : public foundation::msg_svc::exchange::ExchangeApi {
public:
    using ExchangeApi = foundation::msg_svc::exchange::ExchangeApi;

    static boost::shared_ptr<ExchangeApi> realInstance()
    {
        static const auto instance = realSymbol<boost::shared_ptr<ExchangeApi> (*)()>(
            "_ZN10foundation7msg_svc8exchange11ExchangeApi8instanceEv");
        return instance();
    }

    std::string exchangeName() const override { return real_->exchangeName(); }
    void registerQueue(const std::string& name,
                       const boost::shared_ptr<foundation::msg_svc::exchange::MessageQueue>& queue) override
    {
        real_->registerQueue(name, queue);
    }
    void unregisterQueue(const std::string& name) override { real_->unregisterQueue(name); }
    void submit(const foundation::msg_svc::exchange::MessagePtr& message,
                const foundation::msg_svc::exchange::Address& address) override
    {
        real_->submit(message, address);
    }
    std::uint64_t droppedMessages() const override { return real_->droppedMessages(); }

protected:
    const boost::shared_ptr<ExchangeApi> real_ = realInstance();
};

}  // namespace krprax::conformance::faults

// Answers the fault's front, made once, in place of the platform's exchange.
#define KRPRAX_SEEDED_EXCHANGE(FrontClass)                                                                             \
    boost::shared_ptr<foundation::msg_svc::exchange::ExchangeApi>                                                      \
    foundation::msg_svc::exchange::ExchangeApi::instance()                                                             \
    {                                                                                                                  \
        static const boost::shared_ptr<ExchangeApi> front = boost::make_shared<FrontClass>();                          \
        return front;                                                                                                  \
    }
