// SPDX-License-Identifier: MIT
// The plain exchange: named queues in a map under one mutex. Written the obvious way, to show
// what the library needs of an exchange and what a host's own costs its threads; the
// platform's default is the intake's exchange (../intake/Exchange.hpp).
#pragma once

#include <krprax/host/exchange.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace foundation::msg_svc::exchange {

class Exchange final : public ExchangeApi {
public:
    explicit Exchange(std::string name);

    std::string exchangeName() const override;
    // A name can hold one queue at a time; registering a taken name is refused.
    void registerQueue(const std::string& name, const boost::shared_ptr<MessageQueue>& queue) override;
    void unregisterQueue(const std::string& name) override;
    void submit(const MessagePtr& message, const Address& address) override;
    std::uint64_t droppedMessages() const override;

    // Hands the envelope to the queue the address names, or drops and counts it.
    void route(const Address& destination, const EnvelopePtr& envelope);
    void countDropped(std::uint64_t count) noexcept;

private:
    const std::string name_;
    mutable std::mutex queuesMutex_;
    std::unordered_map<std::string, boost::shared_ptr<MessageQueue>> queues_;
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace foundation::msg_svc::exchange
