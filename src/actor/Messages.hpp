// SPDX-License-Identifier: MIT
// The nine immutable messages that carry work to the actor; each is dispatched to the
// actor's handler of its own type.
#pragma once

#include "actor/PRAXServiceProxy.hpp"
#include "util/InlineText.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace prax {

// Carries work from a sending thread to the worker, one class for each kind of work. The
// constructors copy their arguments in and the accessors are const, so the worker reads a message
// without depending on the sender's strings. PRAXMessage hands the concrete class and the actor
// type to ActorMessage, and the message ends up in the PRAXServiceProxy::handle overload for that
// class, so a new message type needs its own overload there. The event handlers copy the fields
// into the collection service's data structs and add the session key themselves.
template <class T>
using PRAXMessage = foundation::msg_svc::exchange::ActorMessage<T, PRAXServiceProxy>;

class StartMessage final : public PRAXMessage<StartMessage> {};

// Its handler unregisters the actor's queue, so what was queued earlier is still handled first.
class TerminateMessage final : public PRAXMessage<TerminateMessage> {};

// Empty because the handler gathers the session key and the product facts itself, on the worker
// thread.
class SendSessionStartMessage final : public PRAXMessage<SendSessionStartMessage> {};

class SendSessionStopMessage final : public PRAXMessage<SendSessionStopMessage> {
public:
    explicit SendSessionStopMessage(const std::set<std::string>& products) : products_(products) {}
    const std::set<std::string>& products() const { return products_; }

private:
    std::set<std::string> products_;
};

// The handler settles this message without reading the text or calling the collection service.
class SendUpdateMessage final : public PRAXMessage<SendUpdateMessage> {
public:
    explicit SendUpdateMessage(const std::string& update) : update_(update) {}
    const std::string& update() const { return update_; }

private:
    std::string update_;
};

class SendUnhandledErrorMessage final : public PRAXMessage<SendUnhandledErrorMessage> {
public:
    SendUnhandledErrorMessage(const std::string& identifier, const std::string& message,
                              const std::string& functionName)
        : identifier_(identifier), message_(message), functionName_(functionName)
    {
    }
    const std::string& identifier() const { return identifier_; }
    const std::string& message() const { return message_; }
    const std::string& functionName() const { return functionName_; }

private:
    std::string identifier_;
    std::string message_;
    std::string functionName_;
};

class SendWarningMessage final : public PRAXMessage<SendWarningMessage> {
public:
    SendWarningMessage(const std::string& identifier, const std::string& message)
        : identifier_(identifier), message_(message)
    {
    }
    const std::string& identifier() const { return identifier_; }
    const std::string& message() const { return message_; }

private:
    std::string identifier_;
    std::string message_;
};

class SendStartupTimingMessage final : public PRAXMessage<SendStartupTimingMessage> {
public:
    SendStartupTimingMessage(double total, double item, double gap, std::uint64_t depth, const std::string& name)
        : total_(total), item_(item), gap_(gap), depth_(depth), name_(name)
    {
    }
    double total() const { return total_; }
    double item() const { return item_; }
    double gap() const { return gap_; }
    std::uint64_t depth() const { return depth_; }
    const std::string& name() const { return name_; }

private:
    double total_;
    double item_;
    double gap_;
    std::uint64_t depth_;
    std::string name_;
};

// Sent by the thousand: a usual path is kept inside the message, which then fills one
// recycled block with its control block and needs nothing from the heap.
class LogFunctionUsageMessage final : public PRAXMessage<LogFunctionUsageMessage> {
public:
    using FunctionPath = util::InlineText<96>;

    explicit LogFunctionUsageMessage(std::string_view functionPath) : functionPath_(functionPath) {}
    // The view points into this message and ends with it; the handler copies the path into its own
    // data.
    std::string_view functionPath() const { return functionPath_.view(); }

    // Static and based on the length alone, so the heap cost of a path can be known before a
    // message is built.
    static std::size_t heapBytes(std::string_view functionPath) { return FunctionPath::heapBytes(functionPath.size()); }

private:
    FunctionPath functionPath_;
};

}  // namespace prax
