// SPDX-License-Identifier: MIT
#pragma once

#include <krprax/host/notifications.hpp>

namespace prax::detail {

// Connected to the host's issued-warning notification: reports a warning the user has not
// disabled through the front end.
void onIssuedWarning(const builtins::Warning& warning);

}  // namespace prax::detail
