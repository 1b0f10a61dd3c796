// SPDX-License-Identifier: MIT
#include "actor/processCollectionService.hpp"

namespace prax::detail {

std::shared_ptr<UsageDataCollectionService>& processCollectionService()
{
    // Never destroyed, and so neither is the service: a worker that stop let go may still
    // be using it, its client and its proxy provider while the process exits.
    static auto* const service = new std::shared_ptr<UsageDataCollectionService>();
    return *service;
}

}  // namespace prax::detail
