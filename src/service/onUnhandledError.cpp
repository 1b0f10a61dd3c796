// SPDX-License-Identifier: MIT
#include "service/onUnhandledError.hpp"

#include "shared/forkedChild/ForkedChild.hpp"
#include <krprax/host/frontend.hpp>

#include <string>

namespace prax::detail {

void onUnhandledError(const ErrorEnvelope& error)
{
    // Before the host's error texts and front end: in a forked child nothing is sent.
    if (util::droppedInForkedChild()) {
        return;
    }
    const util::HostCallInProgress call;
    const std::string identifier = error.getIdentifier();
    const std::string message = error.GetErrorMessage(false);
    const std::string& functionName = error.getFunctionName();
    prax::sendUnhandledError(identifier, message, functionName);
}

}  // namespace prax::detail
