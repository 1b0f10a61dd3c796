// SPDX-License-Identifier: MIT
#include "collector/server/framingRefusal.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

namespace krprax::collector {
namespace {

namespace http = boost::beast::http;

const char* const bothLengths = "a request may not carry both Transfer-Encoding and Content-Length";
const char* const notChunked = "the collector understands no transfer coding but chunked";

// Every Transfer-Encoding field, joined as one list.
std::string transferCodings(const HttpRequest& header)
{
    std::string codings;
    for (auto [field, end] = header.equal_range(http::field::transfer_encoding); field != end; ++field)
        codings += (codings.empty() ? "" : ",") + std::string(field->value());
    return codings;
}

}  // namespace

std::optional<std::pair<int, std::string>> framingRefusal(const http::request_parser<http::string_body>& parser,
                                                          boost::beast::error_code error)
{
    const HttpRequest& header = parser.get();
    const bool hasLength = header.count(http::field::content_length) > 0;
    const bool hasCoding = header.count(http::field::transfer_encoding) > 0;
    if (error == http::error::bad_transfer_encoding) {
        // A second field stopped the parser: the length before it, or a second coding.
        if (hasLength)
            return std::pair{400, std::string(bothLengths)};
        return std::pair{501, std::string(notChunked)};
    }
    if (error == http::error::bad_content_length) {
        if (hasCoding)
            return std::pair{400, std::string(bothLengths)};
        return std::pair{400, std::string("the request's Content-Length is not one number")};
    }
    if (error || !hasCoding)
        return std::nullopt;
    if (hasLength)
        return std::pair{400, std::string(bothLengths)};
    // Coding names are case-insensitive; the list is one name, with no parameters.
    if (!boost::algorithm::iequals(boost::algorithm::trim_copy(transferCodings(header)), "chunked"))
        return std::pair{501, std::string(notChunked)};
    return std::nullopt;
}

}  // namespace krprax::collector
