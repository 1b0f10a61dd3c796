// SPDX-License-Identifier: MIT
// The parts of a curl request that come from the caller's values: the proxy's URL and the
// header list. Both refuse what curl would otherwise pass on or quote.
#pragma once

#include <krprax/host/http_client.hpp>

#include <curl/curl.h>

#include <memory>
#include <string>

namespace foundation::httpclient {

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The proxy's URL, built by curl's URL API. A host written "user:password@host" hands its
// user information to the URL's own parts, where curl percent-encodes it and redactedUrl
// leaves it out; a host the API refuses, or one written as a URL ("socks5://..."), is
// refused here, before curl could quote it in an error text. Port 0: none given, curl
// then uses its default proxy port 1080.
std::string proxyUrl(std::string host, int port);

// Whether a URL proxyUrl built hands the proxy a user name or password.
bool proxyOffersCredentials(const std::string& proxyUrl);

// The headers as curl sends them, with an empty "Expect:" unless the caller set one. A
// line break in a name or value would let a caller's data forge further headers. The
// error names the header, never its value (values carry keys).
HeaderList headerList(const WebServiceClient::HeaderMap& headers);

bool equalsIgnoringCase(const std::string& left, const std::string& right);

}  // namespace foundation::httpclient
