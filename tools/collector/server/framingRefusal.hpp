// SPDX-License-Identifier: MIT
#pragma once

#include "collector/server/HttpTypes.hpp"

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <optional>
#include <string>
#include <utility>

namespace krprax::collector {

// The status and reason a request's header is refused with because its body's length is
// not told one way only (RFC 9112, 6.1 and 6.3): a Transfer-Encoding that is not exactly
// "chunked" is not understood (501); one beside a Content-Length, or a Content-Length that
// is no single number, is refused (400). Either way the connection is closed after the
// answer, as what follows cannot be told apart from a body. `error` is what reading the
// header gave: Beast stops at a second framing field before storing it.
std::optional<std::pair<int, std::string>>
framingRefusal(const boost::beast::http::request_parser<boost::beast::http::string_body>& parser,
               boost::beast::error_code error);

}  // namespace krprax::collector
