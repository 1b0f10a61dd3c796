// SPDX-License-Identifier: MIT
#include "service/CollectionServiceFactory.hpp"

#include "udc/createCollectionService.hpp"

#include <mutex>
#include <utility>

namespace prax::detail {

namespace {

// Decides what makes the collection service: the replacement factory if one is set, otherwise
// createCollectionService. The mutex guards the replacement, which may be set on one thread while
// another makes a service.
std::mutex factoryMutex;
CollectionServiceFactory replacementFactory;

}  // namespace

void setCollectionServiceFactory(CollectionServiceFactory factory)
{
    const std::lock_guard lock(factoryMutex);
    replacementFactory = std::move(factory);
}

std::shared_ptr<UsageDataCollectionService> makeCollectionService()
{
    CollectionServiceFactory factory;
    {
        const std::lock_guard lock(factoryMutex);
        // Copied so that the factory runs after the lock is released and may itself call
        // setCollectionServiceFactory without deadlock.
        factory = replacementFactory;
    }
    if (factory) {
        return factory();
    }
    return createCollectionService();
}

}  // namespace prax::detail
