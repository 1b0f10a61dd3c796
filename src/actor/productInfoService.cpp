#include "actor/productInfoService.hpp"

#include <memory>
#include <stdexcept>

namespace prax::detail {

namespace {

std::shared_ptr<ProductInfoService> askHost()
{
    auto service = getProductInfoService();
    if (!service) {
        throw std::runtime_error("the host supplies no product information service");
    }
    return service;
}

}  // namespace

const ProductInfoService& productInfoService()
{
    // A throwing initialiser leaves the static uninitialised, so the next call asks again.
    static const std::shared_ptr<ProductInfoService> service = askHost();
    return *service;
}

}  // namespace prax::detail
