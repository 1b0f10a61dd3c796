// SPDX-License-Identifier: MIT
// The host's two notifications, as process-wide signals.

#include "host/notifications.hpp"

#include "platform/control.hpp"

#include <boost/signals2/signal.hpp>

namespace {

boost::signals2::signal<void(const ErrorEnvelope&)>& unhandledErrorSignal()
{
    static boost::signals2::signal<void(const ErrorEnvelope&)> signal;
    return signal;
}

boost::signals2::signal<void(const builtins::Warning&)>& issuedWarningSignal()
{
    static boost::signals2::signal<void(const builtins::Warning&)> signal;
    return signal;
}

}  // namespace

namespace Kestrelon::ErrorRecovery {
boost::signals2::connection connectUnhandledErrorCallback(const UnhandledErrorSlot& slot)
{
    return unhandledErrorSignal().connect(slot);
}
}  // namespace Kestrelon::ErrorRecovery

namespace builtins {
boost::signals2::connection connectIssuedWarningCallback(const IssuedWarningSlot& slot)
{
    return issuedWarningSignal().connect(slot);
}
}  // namespace builtins

namespace krprax::platform {

void raiseUnhandledError(const ErrorEnvelope& error)
{
    unhandledErrorSignal()(error);
}

void issueWarning(const builtins::Warning& warning)
{
    issuedWarningSignal()(warning);
}

}  // namespace krprax::platform
