#pragma once

#include "udc/UsageDataCollectionServiceImpl.hpp"

#include <memory>

namespace prax::detail {
// Reads the installation id, builds the proxy selection and the client, loads the whitelist.
std::shared_ptr<UsageDataCollectionServiceImpl> createCollectionService();
}
