// SPDX-License-Identifier: MIT
#include "collector/server/makeResponse.hpp"

#include <boost/beast/http/field.hpp>

#include <utility>

namespace krprax::collector {

HttpResponse makeResponse(const HttpRequest& request, int status, std::string body, const char* contentType)
{
    HttpResponse response;
    response.version(request.version());
    response.result(static_cast<unsigned>(status));
    response.keep_alive(request.keep_alive());
    response.set(boost::beast::http::field::server, "prax-collector");
    response.set(boost::beast::http::field::content_type, contentType);
    // The answer to HEAD has no body; one written would be read as the next answer.
    if (request.method() != boost::beast::http::verb::head)
        response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

}  // namespace krprax::collector
