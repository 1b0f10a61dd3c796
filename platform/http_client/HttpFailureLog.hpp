// SPDX-License-Identifier: MIT
// The platform's HTTP clients' failures, for whoever runs the host: one record on the
// "http" logger per distinct cause (method, address, kind of failure), later failures of
// that cause only counted (krprax::platform::httpFailureCauses()).
#pragma once

#include <string>

namespace krprax::platform {

// Proxy: a proxy was named, but the client refuses it (its scheme, host or port), so the
// request was not sent. PlainHttp: an http:// (or scheme-less) address got an empty reply,
// which is how an HTTPS service answers plain HTTP. ProxyAuthentication: the proxy answered
// 407, to the CONNECT or to a plain request.
enum class HttpFailureKind {
    Certificate,
    Resolve,
    Refused,
    TimeOut,
    Status,
    TooLarge,
    Proxy,
    ProxyAuthentication,
    PlainHttp,
    Other
};

// address: the request's URL without credentials, query or fragment, with the proxy's
// (likewise shown) when one was used. detail: what went wrong, in the client's words.
void reportHttpFailure(const std::string& method, const std::string& address, HttpFailureKind kind,
                       const std::string& detail);

}  // namespace krprax::platform
