// SPDX-License-Identifier: MIT
#pragma once

#include "actor/usage_data_collection_service.hpp"

#include <memory>

namespace prax::detail {

// The collection service of this process: start stores it before the worker thread exists;
// after that only the handlers read it, on the worker thread, so it needs no lock.
std::shared_ptr<UsageDataCollectionService>& processCollectionService();

}  // namespace prax::detail
