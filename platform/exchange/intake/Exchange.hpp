// SPDX-License-Identifier: MIT
// The process's one in-process exchange: named queues, looked up on every submission.
#pragma once

#include <krprax/host/exchange.hpp>

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace foundation::msg_svc::exchange {

class alignas(64) Exchange final : public ExchangeApi {
public:
    explicit Exchange(std::string name);

    std::string exchangeName() const override;
    // A name can hold one queue at a time; registering a taken name is refused.
    void registerQueue(const std::string& name, const boost::shared_ptr<MessageQueue>& queue) override;
    void unregisterQueue(const std::string& name) override;
    void submit(const MessagePtr& message, const Address& address) override;
    std::uint64_t droppedMessages() const override;

    // Hands the envelope, made by LinkedEnvelope::make, to the queue the address names, or
    // drops and counts it.
    void route(const Address& destination, const EnvelopePtr& envelope);
    void countDropped(std::uint64_t count) noexcept;

private:
    // The queue the address names, or null; the caller must be inside a SubmitSection.
    // Each thread remembers its last lookup until a queue of this exchange is unregistered,
    // so a submission as a rule takes no lock and touches no shared counter.
    MessageQueue* find(const Address& destination) const;

    const std::string name_;
    // Registration is rare, and submissions mostly do not look at the map at all.
    mutable std::shared_mutex queuesMutex_;
    std::unordered_map<std::string, boost::shared_ptr<MessageQueue>> queues_;
    // Changed (under the lock) whenever a queue is unregistered; unique across exchanges.
    std::atomic<std::uint64_t> generation_;
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace foundation::msg_svc::exchange
