// SPDX-License-Identifier: MIT
// How start makes the collection service: createCollectionService unless a test says otherwise.
#pragma once

#include "actor/usage_data_collection_service.hpp"

#include <functional>
#include <memory>

namespace prax::detail {

using CollectionServiceFactory = std::function<std::shared_ptr<UsageDataCollectionService>()>;

// An empty factory restores the default.
void setCollectionServiceFactory(CollectionServiceFactory factory);

std::shared_ptr<UsageDataCollectionService> makeCollectionService();

}  // namespace prax::detail
