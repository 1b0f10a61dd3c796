// SPDX-License-Identifier: MIT
// The platform's web-service client, over libcurl.
#pragma once

#include <krprax/host/http_client.hpp>

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace foundation::httpclient {

// Keeps one curl easy handle for its whole life, so a burst of requests to one server
// reuses one connection and its TLS session. Not thread-safe: the system calls it from its
// worker thread only; any other user must call it from one thread at a time.
//
// Per request: the options of krprax::platform::httpClientOptions() (CA file, time-outs,
// response size cap) are read anew and the selector is asked for the URL's proxies; the
// first one is used as an HTTP proxy (a CONNECT tunnel for https), or the request fails
// when it cannot be (no valid host, a control character in any part); an empty answer
// means a direct connection whatever the proxy environment variables say. TLS peer and host name
// verification are always on; redirects are never followed. Exception texts name the
// method, the URL without credentials or query and curl's error, never a header value.
class WebServiceClientCurl : public WebServiceClient {
public:
    explicit WebServiceClientCurl(std::shared_ptr<httpproxy::ProxySelector> selector);
    ~WebServiceClientCurl() override;
    WebServiceClientCurl(const WebServiceClientCurl&) = delete;
    WebServiceClientCurl& operator=(const WebServiceClientCurl&) = delete;

    // connectTimeoutSeconds > 0 lowers the connect time-out of the options to that many
    // seconds. retries: how many more attempts are made when the request could not be
    // started (name resolution, connection, TLS handshake or proxy tunnel failed); once curl
    // has begun sending it is never repeated. Throws HttpStatusError for a status >= 400
    // (the response is filled first), std::runtime_error for every transport failure.
    void makeWebServiceTransaction(const std::string& url, const HeaderMap& headers, const std::string& body,
                                   WebServiceResponse& response, int connectTimeoutSeconds, int retries,
                                   const std::string& method) override;

    // One attempt; the parameters are appended percent-encoded as "?name=value&..." (empty
    // values included). Every status, redirections too, reaches the handler; transport
    // failures throw std::runtime_error.
    void GET(const std::string& url, const HeaderMap& headers, const ParameterMap& parameters,
             const ResponseHandler& handler) override;

private:
    struct Request {
        const std::string& method;
        const std::string& url;
        const HeaderMap& headers;
        const std::string& body;
        int connectTimeoutSeconds;
        int retries;
    };

    WebServiceResponse perform(const Request& request);
    std::optional<std::string> proxyFor(const std::string& url) const;

    std::shared_ptr<httpproxy::ProxySelector> selector_;
    CURL* handle_;
    char errorText_[CURL_ERROR_SIZE] = {};
};

}  // namespace foundation::httpclient
