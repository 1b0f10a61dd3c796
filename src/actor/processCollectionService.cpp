#include "actor/processCollectionService.hpp"

namespace prax::detail {

std::shared_ptr<UsageDataCollectionService>& processCollectionService()
{
    static std::shared_ptr<UsageDataCollectionService> service;
    return service;
}

}  // namespace prax::detail
