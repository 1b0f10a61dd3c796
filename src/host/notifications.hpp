// SPDX-License-Identifier: MIT
// Host notifications of unhandled errors and issued warnings.
// The library relies on it to be told, on the host's thread, of each unhandled error and
// warning the host raises, so that it can report them.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/slot.hpp>

#include <string>

class ErrorEnvelope {
public:
    ErrorEnvelope(std::string identifier, std::string message, std::string functionName);
    std::string getIdentifier() const { return identifier_; }
    std::string GetErrorMessage(bool localized) const;
    const std::string& getFunctionName() const { return functionName_; }

private:
    std::string identifier_;
    std::string message_;
    std::string functionName_;
};

namespace Kestrelon::ErrorRecovery {
using UnhandledErrorSlot = boost::signals2::slot<void(const ErrorEnvelope&)>;
boost::signals2::connection connectUnhandledErrorCallback(const UnhandledErrorSlot& slot);
}  // namespace Kestrelon::ErrorRecovery

namespace builtins {
class Warning {
public:
    Warning(std::string identifier, std::u16string message, bool wasDisabled);
    bool getWasDisabled() const { return wasDisabled_; }
    const std::string& getIdentifier() const { return identifier_; }
    const std::u16string& getMessage() const { return message_; }

private:
    std::string identifier_;
    std::u16string message_;
    bool wasDisabled_;
};

using IssuedWarningSlot = boost::signals2::slot<void(const Warning&)>;
boost::signals2::connection connectIssuedWarningCallback(const IssuedWarningSlot& slot);
}  // namespace builtins
