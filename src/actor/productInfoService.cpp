// SPDX-License-Identifier: MIT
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
    // Never destroyed: a worker that stop let go may still ask it while the process exits.
    static const auto* const service = new std::shared_ptr<ProductInfoService>(askHost());
    return **service;
}

}  // namespace prax::detail
