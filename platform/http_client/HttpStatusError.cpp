// SPDX-License-Identifier: MIT
#include "host/http_client.hpp"

namespace foundation::httpclient {

// Passes the text to std::runtime_error for what() and keeps the status beside it.
HttpStatusError::HttpStatusError(int status, const std::string& what) : std::runtime_error(what), status_(status) {}

}  // namespace foundation::httpclient
