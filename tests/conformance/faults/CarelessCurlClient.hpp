// SPDX-License-Identifier: MIT
// A small libcurl client for the seeded faults that change how the connection itself is made
// (following redirects, TLS verification), which no front over the platform's client can.
#pragma once

#include <krprax/host/http_client.hpp>

#include <memory>

namespace krprax::conformance::faults {

struct Carelessness {
    bool followsRedirects = false;
    bool verifiesPeer = true;
    bool headersReachTheProxy = false;  // the request's headers also in the CONNECT
    bool honoursNoProxy = false;        // curl's own no_proxy reading, even past a named proxy
};

std::shared_ptr<foundation::httpclient::WebServiceClient>
makeCarelessClient(std::shared_ptr<foundation::httpproxy::ProxySelector> selector, Carelessness carelessness);

}  // namespace krprax::conformance::faults
