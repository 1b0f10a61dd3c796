// SPDX-License-Identifier: MIT
// Where the proxy of this thread's last proxy answer came from, for the HTTP client's
// failure lines: the selector hands the client a host and a port only, so a proxy that
// asks for credentials could not otherwise be traced to the setting that named it.
#pragma once

#include <krprax/host/webproxy.hpp>

#include <string>

namespace krprax::platform {

struct ProxyOrigin {
    std::string source;            // "proxy source 1", "https_proxy", ...; empty: not known
    bool heldCredentials = false;  // the answer had a user name or password, which never reach the client

    // Noted by the provider and the system proxies as they answer, on the asking thread;
    // the client takes it after asking its selector (and before, so that nothing stale is left).
    static void note(std::string source, const webproxy::ProxyInfo& answer);
    static ProxyOrigin take();
};

}  // namespace krprax::platform
