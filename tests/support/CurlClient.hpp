// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <map>
#include <string>

#include <curl/curl.h>

namespace krprax::collector::test {

struct CurlResult {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string location;  // of a redirection
    std::string error;
};

// One libcurl easy handle, kept across requests so its connection is reused.
class CurlClient {
public:
    // caFile empty: the system's trust store.
    explicit CurlClient(std::string caFile = {}, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~CurlClient();
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    CurlResult post(const std::string& url, const std::string& body,
                    const std::map<std::string, std::string>& headers = {});
    CurlResult get(const std::string& url);

private:
    CurlResult perform();

    CURL* handle_;
    std::string caFile_;
    std::chrono::milliseconds timeout_;
};

}  // namespace krprax::collector::test
