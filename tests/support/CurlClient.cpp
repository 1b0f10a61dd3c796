// SPDX-License-Identifier: MIT
#include "support/CurlClient.hpp"

#include <stdexcept>
#include <utility>

namespace krprax::collector::test {
namespace {

// Sends HTTP requests through one libcurl handle kept for the client's lifetime. post and get
// reset the handle and set their own options; perform then adds the shared ones, runs the transfer
// and collects the outcome. The body arrives in pieces, each appended here to the result;
// returning fewer bytes than were offered would make libcurl abort the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

}  // namespace

CurlClient::CurlClient(std::string caFile, std::chrono::milliseconds timeout)
    : handle_(curl_easy_init()), caFile_(std::move(caFile)), timeout_(timeout)
{
    if (!handle_)
        throw std::runtime_error("curl_easy_init failed");
}

CurlClient::~CurlClient()
{
    curl_easy_cleanup(handle_);
}

CurlResult CurlClient::post(const std::string& url, const std::string& body,
                            const std::map<std::string, std::string>& headers)
{
    // Clears the previous request's options but keeps open connections for reuse.
    curl_easy_reset(handle_);
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle_, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, so body must outlive perform; the explicit size allows zero
    // bytes inside it.
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers)
        list = curl_slist_append(list, (name + ": " + value).c_str());
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, list);
    CurlResult result = perform();
    // The handle refers to this list during the transfer, so it is freed only afterwards.
    curl_slist_free_all(list);
    return result;
}

CurlResult CurlClient::get(const std::string& url)
{
    curl_easy_reset(handle_);
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    return perform();
}

CurlResult CurlClient::perform()
{
    CurlResult result;
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    // Bypasses proxies for every host, including those named by environment variables.
    curl_easy_setopt(handle_, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    if (!caFile_.empty())
        curl_easy_setopt(handle_, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &result.body);
    result.code = curl_easy_perform(handle_);
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &result.status);
    char* location = nullptr;
    if (curl_easy_getinfo(handle_, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        result.location = location;
    result.error = error;
    // The buffer is local while the handle lives on, so it is detached before returning.
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, nullptr);
    return result;
}

}  // namespace krprax::collector::test
