// SPDX-License-Identifier: MIT
// Seeded fault: the connection handed back is not the slot's, so disconnecting it leaves the
// slot connected, and a notification after the library's stop calls into what is gone.
#include "realSymbol.hpp"

#include <krprax/host/notifications.hpp>

#include <boost/signals2/signal.hpp>

namespace {

// A connection of another signal's: disconnecting it disconnects nothing of the platform's.
template <class Slot>
boost::signals2::connection elsewhere()
{
    static auto* const other = new boost::signals2::signal<typename Slot::signature_type>;
    return other->connect(typename Slot::slot_function_type());
}

}  // namespace

boost::signals2::connection Kestrelon::ErrorRecovery::connectUnhandledErrorCallback(const UnhandledErrorSlot& slot)
{
    using Connect = boost::signals2::connection (*)(const UnhandledErrorSlot&);
    static const auto real = krprax::conformance::faults::realSymbol<Connect>(
        "_ZN9Kestrelon13ErrorRecovery29connectUnhandledErrorCallbackERKN5boost8signals24slotIFvRK13ErrorEnvelopeENS1_"
        "8functionIS7_EEEE");
    real(slot);
    return elsewhere<UnhandledErrorSlot>();
}

boost::signals2::connection builtins::connectIssuedWarningCallback(const IssuedWarningSlot& slot)
{
    using Connect = boost::signals2::connection (*)(const IssuedWarningSlot&);
    static const auto real = krprax::conformance::faults::realSymbol<Connect>(
        "_ZN8builtins28connectIssuedWarningCallbackERKN5boost8signals24slotIFvRKNS_7WarningEENS0_8functionIS6_EEEE");
    real(slot);
    return elsewhere<IssuedWarningSlot>();
}
