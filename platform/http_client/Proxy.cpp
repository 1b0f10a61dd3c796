// SPDX-License-Identifier: MIT
#include "host/http_client.hpp"

#include <utility>

namespace foundation::httpproxy {

// Moves the host into place and stores the port, checking neither value.
Proxy::Proxy(std::u16string host, unsigned short port) : host_(std::move(host)), port_(port) {}

}  // namespace foundation::httpproxy
