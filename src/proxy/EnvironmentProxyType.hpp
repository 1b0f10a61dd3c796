// SPDX-License-Identifier: MIT
#pragma once

#include "proxy/StoredProxyType.hpp"

namespace prax::detail {

// The proxy named by KR_PROXY_HOST, KR_PROXY_PORT, KR_PROXY_USERNAME and KR_PROXY_PASSWORD;
// without KR_PROXY_HOST the others are not read.
class EnvironmentProxyType : public StoredProxyType {
public:
    EnvironmentProxyType();
};

}  // namespace prax::detail
