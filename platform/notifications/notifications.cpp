// SPDX-License-Identifier: MIT
// The host's two notifications, as process-wide signals, and what they carry.

#include <krprax/host/notifications.hpp>

#include <krprax/platform/control.hpp>

#include <boost/signals2/signal.hpp>

#include <utility>

ErrorEnvelope::ErrorEnvelope(std::string identifier, std::string message, std::string functionName)
    : identifier_(std::move(identifier)), message_(std::move(message)), functionName_(std::move(functionName))
{
}

// The stand-in platform has no message catalog: both forms are the message as raised.
std::string ErrorEnvelope::GetErrorMessage(bool /*localized*/) const
{
    return message_;
}

namespace builtins {

Warning::Warning(std::string identifier, std::u16string message, bool wasDisabled)
    : identifier_(std::move(identifier)), message_(std::move(message)), wasDisabled_(wasDisabled)
{
}

}  // namespace builtins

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
