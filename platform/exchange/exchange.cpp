// SPDX-License-Identifier: MIT
// The small out-of-line members of the host message service's types, which both exchanges
// use; each exchange's Exchange, ExchangeApi and DefaultMessageQueue are in intake/ and plain/.
#include <krprax/host/exchange.hpp>

#include "platform/exchange/ReplySlot.hpp"

#include <boost/core/demangle.hpp>
#include <boost/make_shared.hpp>

#include <ostream>
#include <string>
#include <utility>

namespace foundation::msg_svc::exchange {

// Gives the message types their shared defaults: one process-wide reply, a type-name printout, and
// identity as equality. An Envelope carries a message together with its RoutingData, and sendReply
// fulfils the reply slot in that data directly, so an answer reaches its waiter without passing
// through a queue. Routing and MessageQueue hold the exchange weakly, so neither keeps it alive.
Reply::~Reply() = default;

ReplyPtr Reply::defaultReply()
{
    // Never destroyed: detached workers may still answer while the process exits.
    static const ReplyPtr* const reply = new ReplyPtr(boost::make_shared<const Reply>());
    return *reply;
}

Message::~Message() = default;

void Message::toString(std::ostream& out, int indent) const
{
    // A negative indent counts as zero; cast straight to size_t it would ask for an enormous
    // string.
    out << std::string(indent > 0 ? static_cast<std::size_t>(indent) : 0U, ' ')
        << boost::core::demangle(typeid(*this).name());
}

bool Message::protectedEquals(const Message& other) const
{
    // Identity, not content: two separate messages with equal fields compare unequal here.
    return this == &other;
}

Address::Address(std::string exchangeName, std::string queueName)
    : exchangeName_(std::move(exchangeName)), queueName_(std::move(queueName))
{
}

Envelope::Envelope(MessagePtr message, RoutingData routing) : message_(std::move(message)), routing_(std::move(routing))
{
}

Routing::Routing(boost::weak_ptr<Exchange> exchange, RoutingData data)
    : exchange_(std::move(exchange)), data_(std::move(data))
{
}

UnexpectedMessage::UnexpectedMessage(const std::type_info& expected, const Message& message)
    : std::logic_error("unexpected message: expected " + boost::core::demangle(expected.name()) + ", got " +
                       boost::core::demangle(typeid(message).name()))
{
}

MessageQueue::MessageQueue(boost::weak_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}

MessageQueue::~MessageQueue() = default;

void MessageQueue::sendReply(const Routing& routing, const ReplyPtr& reply)
{
    // A message sent with plain submit travels with an empty RoutingData, so there is no slot and
    // the reply is discarded.
    if (const auto& slot = routing.data().replySlot) {
        slot->fulfil(reply);
    }
}

}  // namespace foundation::msg_svc::exchange
