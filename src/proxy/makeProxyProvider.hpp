// SPDX-License-Identifier: MIT
#pragma once

#include <krprax/host/webproxy.hpp>

#include <memory>

// Sources in order: environment, preferences; then the system's proxies.
std::shared_ptr<webproxy::ProxyProvider> makeProxyProvider();
