// SPDX-License-Identifier: MIT
#include "proxy/EnvironmentProxyType.hpp"

#include "proxy/proxyTextToWide.hpp"

#include <cstdlib>

namespace prax::detail {

EnvironmentProxyType::EnvironmentProxyType()
{
    const char* const hostValue = std::getenv("KR_PROXY_HOST");
    if (hostValue == nullptr) {
        return;
    }
    host = proxyTextToWide(hostValue, "KR_PROXY_HOST");
    if (const char* const value = std::getenv("KR_PROXY_PORT")) {
        setPort(value, "KR_PROXY_PORT");
    }
    if (const char* const value = std::getenv("KR_PROXY_USERNAME")) {
        username = proxyTextToWide(value, "KR_PROXY_USERNAME");
    }
    if (const char* const value = std::getenv("KR_PROXY_PASSWORD")) {
        password = proxyTextToWide(value, "KR_PROXY_PASSWORD");
    }
}

}  // namespace prax::detail
