// SPDX-License-Identifier: MIT
#pragma once

#include "udc/UsageDataCollectionServiceImpl.hpp"

#include <memory>

namespace prax::detail {
// Reads the installation id, builds the proxy selection and the client. The whitelist is
// loaded later, on the worker, when the service first needs it.
std::shared_ptr<UsageDataCollectionServiceImpl> createCollectionService();
}  // namespace prax::detail
