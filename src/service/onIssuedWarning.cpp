// SPDX-License-Identifier: MIT
#include "service/onIssuedWarning.hpp"

#include "shared/forkedChild/ForkedChild.hpp"
#include <krprax/host/frontend.hpp>
#include <krprax/host/i18n.hpp>

#include <string>

namespace prax::detail {

void onIssuedWarning(const builtins::Warning& warning)
{
    if (warning.getWasDisabled()) {
        return;
    }
    // Before the host's conversions and front end: in a forked child nothing is sent.
    if (util::droppedInForkedChild()) {
        return;
    }
    const util::HostCallInProgress call;
    const std::string& identifier = warning.getIdentifier();
    const std::string message = fl::i18n::to_string(warning.getMessage());
    prax::sendWarning(identifier, message);
}

}  // namespace prax::detail
