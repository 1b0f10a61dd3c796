// SPDX-License-Identifier: MIT
// Counts the requests of the platform's HTTP clients for krprax::platform::httpRequestCounts().
#pragma once

namespace krprax::platform {

// Counts one request as in flight while it lives, and as failed when it goes out of scope,
// unless completed() was called first: a request that throws on its way out is then counted
// without a catch.
class HttpRequestTally {
public:
    enum Kind { Post, Get };

    explicit HttpRequestTally(Kind kind);
    ~HttpRequestTally();
    HttpRequestTally(const HttpRequestTally&) = delete;
    HttpRequestTally& operator=(const HttpRequestTally&) = delete;

    void completed() { completed_ = true; }

private:
    Kind kind_;
    bool completed_ = false;
};

}  // namespace krprax::platform
