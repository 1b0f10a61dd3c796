// SPDX-License-Identifier: MIT
#include "platform/http_client/curlRequestParts.hpp"

#include <algorithm>
#include <cctype>
#include <new>
#include <optional>
#include <stdexcept>

namespace foundation::httpclient {
namespace {

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

}  // namespace

std::string proxyUrl(std::string host, int port)
{
    // curl drops a proxy whose user information decodes to a control character and
    // connects directly instead; no part of a proxy may hold one.
    if (std::any_of(host.begin(), host.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
        throw std::runtime_error("the proxy host holds a control character; refused rather than connecting directly");
    }
    // "socks5://user:password@host" would otherwise pass as the user "socks5" at an HTTP
    // proxy: a host written as a URL names a proxy of its scheme, which this client cannot use.
    const std::size_t schemeEnd = host.find("://");
    if (schemeEnd != std::string::npos && schemeEnd > 0 &&
        std::all_of(host.begin(), host.begin() + static_cast<std::ptrdiff_t>(schemeEnd), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                   c == '.';
        })) {
        // Only a scheme of the known ones is named: the text could be anything else.
        std::string scheme = host.substr(0, schemeEnd);
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const bool known = scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a" ||
                           scheme == "socks5" || scheme == "socks5h";
        throw std::runtime_error("the proxy host is written as a " + (known ? scheme + ":// " : std::string()) +
                                 "URL; only a plain HTTP proxy's host name is taken");
    }
    CurlUrl url(curl_url(), &curl_url_cleanup);
    std::string user;
    std::optional<std::string> password;
    if (const std::size_t at = host.rfind('@'); at != std::string::npos) {
        user = host.substr(0, at);
        if (const std::size_t colon = user.find(':'); colon != std::string::npos) {
            password = user.substr(colon + 1);
            user.erase(colon);
        }
        host.erase(0, at + 1);
    }
    if (host.find(':') != std::string::npos) {
        host = "[" + host + "]";
    }
    char* text = nullptr;
    if (!url || curl_url_set(url.get(), CURLUPART_SCHEME, "http", 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK ||
        (port != 0 && curl_url_set(url.get(), CURLUPART_PORT, std::to_string(port).c_str(), 0) != CURLUE_OK) ||
        (!user.empty() && curl_url_set(url.get(), CURLUPART_USER, user.c_str(), CURLU_URLENCODE) != CURLUE_OK) ||
        (password && curl_url_set(url.get(), CURLUPART_PASSWORD, password->c_str(), CURLU_URLENCODE) != CURLUE_OK) ||
        curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
        throw std::runtime_error("the proxy host is not a valid host name");
    }
    std::string result(text);
    curl_free(text);
    return result;
}

bool proxyOffersCredentials(const std::string& proxyUrl)
{
    CurlUrl url(curl_url(), &curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, proxyUrl.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD}) {
        char* text = nullptr;
        if (curl_url_get(url.get(), part, &text, 0) == CURLUE_OK) {
            const bool given = text[0] != '\0';
            curl_free(text);
            if (given) {
                return true;
            }
        }
    }
    return false;
}

bool equalsIgnoringCase(const std::string& left, const std::string& right)
{
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

HeaderList headerList(const WebServiceClient::HeaderMap& headers)
{
    HeaderList list(nullptr, &curl_slist_free_all);
    bool hasExpect = false;
    const auto append = [&list](const std::string& line) {
        curl_slist* extended = curl_slist_append(list.get(), line.c_str());
        if (extended == nullptr) {
            throw std::bad_alloc();
        }
        // The head of the extended list, the same pointer once the list has one: release it
        // first, so that resetting to it frees nothing.
        static_cast<void>(list.release());
        list.reset(extended);
    };
    for (const auto& [name, value] : headers) {
        if (name.empty() || name.find_first_of(":\r\n\t ", 0) != std::string::npos) {
            throw std::invalid_argument("invalid HTTP header name \"" + name + "\"");
        }
        if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
            throw std::invalid_argument("the value of HTTP header \"" + name + "\" contains a line break");
        }
        // "Name;" is curl's way to send a header with an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
        hasExpect = hasExpect || equalsIgnoringCase(name, "Expect");
    }
    if (!hasExpect) {
        // Without this curl waits up to a second for "100 Continue" before a large body.
        append("Expect:");
    }
    return list;
}

}  // namespace foundation::httpclient
