// SPDX-License-Identifier: MIT
#pragma once

#include <krprax/host/http_client.hpp>

namespace prax::detail {

// Asks the configuration service for this installation's settings and writes the answer.
void requestPRAXConfig(foundation::httpclient::WebServiceClient& client);

}  // namespace prax::detail
