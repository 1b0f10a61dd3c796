// SPDX-License-Identifier: MIT
// Host message service: an in-process exchange of named queues.
// The library relies on it to register its worker's queue by name, to submit messages from
// any host thread without waiting for the worker, to have one thread drain the queue and
// dispatch each message to the actor, to answer an awaited submission through its future,
// and to take the queue out of service at stop. The plan of our stand-in's intake is in
// docs/intake.md.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/future.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace foundation::msg_svc::exchange {

class Exchange;
class MessageQueue;

class Reply {
public:
    virtual ~Reply();
    // The neutral answer every handler gives; one shared instance.
    static boost::shared_ptr<const Reply> defaultReply();
};
using ReplyPtr = boost::shared_ptr<const Reply>;
using ReplyFuture = boost::future<ReplyPtr>;

class Message {
public:
    virtual ~Message();
    // A copy of the message, where a message type supports it (actor messages return empty).
    virtual boost::shared_ptr<Message> clone() const = 0;
    virtual void toString(std::ostream& out, int indent) const;
    virtual bool protectedEquals(const Message& other) const;
};
using MessagePtr = boost::shared_ptr<const Message>;

class Address {
public:
    Address(std::string exchangeName, std::string queueName);
    const std::string& exchangeName() const { return exchangeName_; }
    const std::string& queueName() const { return queueName_; }

private:
    std::string exchangeName_;
    std::string queueName_;
};

// Where a reply to one submission goes; empty for submissions nobody waits on. (The
// destination is not kept: the exchange routes by the address it is given.)
class ReplySlot;
struct RoutingData {
    boost::shared_ptr<ReplySlot> replySlot;
};

class Envelope {
public:
    Envelope(MessagePtr message, RoutingData routing);
    const MessagePtr& message() const { return message_; }
    const RoutingData& routingData() const { return routing_; }

private:
    MessagePtr message_;
    RoutingData routing_;
};
using EnvelopePtr = boost::shared_ptr<const Envelope>;

// What a queue needs to answer the submission it is delivering.
class Routing {
public:
    Routing(boost::weak_ptr<Exchange> exchange, RoutingData data);
    const boost::weak_ptr<Exchange>& exchange() const { return exchange_; }
    const RoutingData& data() const { return data_; }

private:
    boost::weak_ptr<Exchange> exchange_;
    RoutingData data_;
};

class UnexpectedMessage : public std::logic_error {
public:
    UnexpectedMessage(const std::type_info& expected, const Message& message);
};

class MessageQueue {
public:
    explicit MessageQueue(boost::weak_ptr<Exchange> exchange);
    virtual ~MessageQueue();
    virtual void terminate() = 0;
    virtual void submit(const EnvelopePtr& envelope) = 0;
    virtual void deliver(const EnvelopePtr& envelope) = 0;

    boost::weak_ptr<Exchange> exchange() const { return exchange_; }
    void sendReply(const Routing& routing, const ReplyPtr& reply);

private:
    boost::weak_ptr<Exchange> exchange_;
};

// Queue drained by one thread calling deliverMessages(); terminate() ends the drain and
// drops whatever is still queued.
class DefaultMessageQueue : public MessageQueue {
public:
    explicit DefaultMessageQueue(boost::weak_ptr<Exchange> exchange);
    ~DefaultMessageQueue() override;
    void terminate() override;
    void submit(const EnvelopePtr& envelope) override;
    void deliverMessages();
    // How many envelopes deliverMessages has taken to deliver. Each is counted as it is
    // taken, under the lock that terminate's drop takes: read once terminate has returned,
    // the count includes every envelope taken before the drop, however soon after its take.
    std::uint64_t takenMessages() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

class ExchangeApi {
public:
    virtual ~ExchangeApi();
    static boost::shared_ptr<ExchangeApi> instance();
    static boost::weak_ptr<Exchange> defaultInstance();
    // Delivers like submit(); the future is fulfilled by the handler's reply.
    static ReplyFuture submitWithReply(const MessagePtr& message, const Address& address);

    virtual std::string exchangeName() const = 0;
    virtual void registerQueue(const std::string& name, const boost::shared_ptr<MessageQueue>& queue) = 0;
    // Takes the queue out of service (terminates it) and forgets the name.
    virtual void unregisterQueue(const std::string& name) = 0;
    // Never blocks on the receiver. A name with no queue drops the message and counts it.
    virtual void submit(const MessagePtr& message, const Address& address) = 0;
    virtual std::uint64_t droppedMessages() const = 0;
};

// Messages of one actor type; the actor's queue accepts only these.
template <class Actor>
class ActorMessageAPI : public Message {
public:
    virtual ReplyPtr dispatch(Actor& actor, const Routing& routing) const = 0;
};

template <class T, class Actor>
class ActorMessage : public ActorMessageAPI<Actor> {
public:
    boost::shared_ptr<Message> clone() const override { return {}; }
    ReplyPtr dispatch(Actor& actor, const Routing&) const override
    {
        return actor.handle(static_cast<const T&>(*this));
    }
};

// The queue of one actor: refuses foreign messages, dispatches on the draining thread.
template <class Actor>
class ActorMessageQueue : public DefaultMessageQueue {
public:
    ActorMessageQueue(boost::shared_ptr<Actor> actor, boost::weak_ptr<Exchange> exchange)
        : DefaultMessageQueue(std::move(exchange)), actor_(std::move(actor))
    {
    }

    void submit(const EnvelopePtr& envelope) override
    {
        if (!envelope || !envelope->message()) {
            return;
        }
        if (!accepts(*envelope->message())) {
            throw UnexpectedMessage(typeid(ActorMessageAPI<Actor>), *envelope->message());
        }
        DefaultMessageQueue::submit(envelope);
    }

    void deliver(const EnvelopePtr& envelope) override
    {
        if (!envelope) {
            return;
        }
        const Routing routing(exchange(), envelope->routingData());
        ReplyPtr reply;
        if (envelope->message()) {
            reply = static_cast<const ActorMessageAPI<Actor>&>(*envelope->message()).dispatch(*actor_, routing);
        }
        if (reply) {
            sendReply(routing, reply);
        }
    }

private:
    // The cast walks the message's class hierarchy, a large part of a submission's cost; a
    // thread mostly submits the same few types, so the type it last had accepted is
    // remembered and the cast runs only for another one.
    static bool accepts(const Message& message)
    {
        thread_local const std::type_info* lastAccepted = nullptr;
        const std::type_info& type = typeid(message);
        if (lastAccepted != nullptr && *lastAccepted == type) {
            return true;
        }
        if (dynamic_cast<const ActorMessageAPI<Actor>*>(&message) == nullptr) {
            return false;
        }
        lastAccepted = &type;
        return true;
    }

    boost::shared_ptr<Actor> actor_;
};

}  // namespace foundation::msg_svc::exchange
