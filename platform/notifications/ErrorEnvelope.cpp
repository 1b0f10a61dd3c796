// SPDX-License-Identifier: MIT
#include "host/notifications.hpp"

ErrorEnvelope::ErrorEnvelope(std::string identifier, std::string message, std::string functionName)
    : identifier_(std::move(identifier)), message_(std::move(message)), functionName_(std::move(functionName))
{
}

// The stand-in platform has no message catalog: both forms are the message as raised.
std::string ErrorEnvelope::GetErrorMessage(bool /*localized*/) const
{
    return message_;
}
