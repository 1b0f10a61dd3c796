// SPDX-License-Identifier: MIT
// Host HTTP client and the proxy selector it asks for every request.
// The library relies on it to post event documents and fetch configuration over HTTPS on
// the worker thread, through the proxy its selector names, and to report each failure as an
// exception carrying the reason (and the status, for an HTTP error).
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace foundation::network {
class IRI {
public:
    explicit IRI(std::u16string text);
    // The address in ASCII form (the stand-in takes addresses that already are).
    const std::u16string& toAsciiString() const { return text_; }

private:
    std::u16string text_;
};
}  // namespace foundation::network

namespace foundation::httpproxy {
class Proxy {
public:
    Proxy(std::u16string host, unsigned short port);
    const std::u16string& host() const { return host_; }
    unsigned short port() const { return port_; }

private:
    std::u16string host_;
    unsigned short port_;
};

class ProxySelector {
public:
    // Asked for every request. The client goes through the first proxy answered, whatever
    // the proxy variables of the environment (no_proxy among them) say, or fails; an empty
    // answer is a direct connection.
    virtual std::vector<Proxy> selectProxies(const network::IRI& url) = 0;
    virtual ~ProxySelector() = default;
};
}  // namespace foundation::httpproxy

namespace foundation::httpclient {

// Raised for a transaction answered with a status outside 2xx.
class HttpStatusError : public std::runtime_error {
public:
    HttpStatusError(int status, const std::string& what);
    int status() const noexcept { return status_; }

private:
    int status_;
};

class WebServiceClient {
public:
    using HeaderMap = std::map<std::string, std::string>;
    using ParameterMap = std::map<std::string, std::string>;
    using ResponseHandler = std::function<void(int status, std::istream& body)>;

    struct WebServiceResponse {
        int status = 0;
        std::string body;
    };

    virtual ~WebServiceClient() = default;

    // connectTimeoutSeconds bounds the connection set-up (0: the client's default; a shorter
    // default of the client wins); retries is how many more times the request is tried when
    // the connection could not be established (a request that may have reached the server is
    // never sent twice). Redirects are not followed. Throws on transport failure and on any
    // status outside 2xx (a redirect not followed has not delivered the body either).
    virtual void makeWebServiceTransaction(const std::string& url, const HeaderMap& headers, const std::string& body,
                                           WebServiceResponse& response, int connectTimeoutSeconds, int retries,
                                           const std::string& method) = 0;

    // Parameters go percent-encoded into the query string; every status reaches the handler
    // (redirects are not followed); transport failures throw.
    virtual void GET(const std::string& url, const HeaderMap& headers, const ParameterMap& parameters,
                     const ResponseHandler& handler) = 0;
};

std::shared_ptr<WebServiceClient> makeWebServiceClient(std::shared_ptr<httpproxy::ProxySelector> selector);

}  // namespace foundation::httpclient
