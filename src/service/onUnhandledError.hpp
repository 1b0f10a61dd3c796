// SPDX-License-Identifier: MIT
#pragma once

#include <krprax/host/notifications.hpp>

namespace prax::detail {

// Connected to the host's unhandled-error notification: reports the error through the front end.
void onUnhandledError(const ErrorEnvelope& error);

}  // namespace prax::detail
