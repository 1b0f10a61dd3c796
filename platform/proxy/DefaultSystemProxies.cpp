// SPDX-License-Identifier: MIT
// The proxy environment variables, read the way curl documents them, so that a host
// whose selector falls through to the system gets what a curl user would expect.
#include "host/webproxy.hpp"

#include <boost/locale/encoding_utf.hpp>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace webproxy {
namespace {

constexpr int defaultProxyPort = 1080;  // curl's default when a proxy names no port

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string upperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::optional<std::string> environment(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<int> parsePort(std::string_view text)
{
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

std::string withoutBrackets(const std::string& host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

CurlUrl parseUrl(const std::string& text)
{
    CurlUrl url(curl_url(), &curl_url_cleanup);
    if (url && curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        url.reset();
    }
    return url;
}

// The part's text; an empty optional when the part is absent or does not decode.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned int flags, CURLUcode* code = nullptr)
{
    char* text = nullptr;
    const CURLUcode result = curl_url_get(url, part, &text, flags);
    if (code != nullptr) {
        *code = result;
    }
    if (result != CURLUE_OK) {
        return std::nullopt;
    }
    std::string value(text);
    curl_free(text);
    return value;
}

struct Destination {
    std::string scheme;
    std::string host;
    std::optional<int> port;
};

std::optional<Destination> parseDestination(const std::string& text)
{
    const CurlUrl url = parseUrl(text);
    if (!url) {
        return std::nullopt;
    }
    auto scheme = urlPart(url.get(), CURLUPART_SCHEME, 0);
    auto host = urlPart(url.get(), CURLUPART_HOST, 0);
    if (!scheme || !host) {
        return std::nullopt;
    }
    const auto port = urlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    return Destination{lowerCase(*scheme), lowerCase(withoutBrackets(*host)), port ? parsePort(*port) : std::nullopt};
}

// <scheme>_proxy, then its upper-case form (never HTTP_PROXY: CGI programs get that name
// from a request header), then all_proxy and ALL_PROXY. A variable that is set but empty
// ends the search with no proxy, as in curl.
std::optional<std::string> proxyVariable(const std::string& scheme)
{
    const std::string lower = scheme + "_proxy";
    if (auto value = environment(lower)) {
        return value;
    }
    if (scheme != "http") {
        if (auto value = environment(upperCase(lower))) {
            return value;
        }
    }
    if (auto value = environment("all_proxy")) {
        return value;
    }
    return environment("ALL_PROXY");
}

// One no_proxy entry: "*", a host name or domain suffix (a leading dot is allowed), an
// IP address, "[v6]"; each optionally followed by ":port".
bool entryMatches(std::string_view entry, const Destination& destination)
{
    if (entry == "*") {
        return true;
    }
    std::string_view host = entry;
    std::optional<std::string_view> portText;
    if (entry.front() == '[') {
        const auto close = entry.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        host = entry.substr(1, close - 1);
        const auto rest = entry.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return false;
            }
            portText = rest.substr(1);
        }
    } else if (const auto colon = entry.find(':');
               colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
        host = entry.substr(0, colon);
        portText = entry.substr(colon + 1);
    }
    if (portText) {
        const auto port = parsePort(*portText);
        if (!port || port != destination.port) {
            return false;
        }
    }
    if (!host.empty() && host.front() == '.') {
        host.remove_prefix(1);
    }
    if (host.empty()) {
        return false;
    }
    const std::string suffix = lowerCase(std::string(host));
    const std::string& target = destination.host;
    if (target == suffix) {
        return true;
    }
    return target.size() > suffix.size() && target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           target[target.size() - suffix.size() - 1] == '.';
}

bool bypassesProxy(const Destination& destination)
{
    auto list = environment("no_proxy");
    if (!list) {
        list = environment("NO_PROXY");
    }
    if (!list) {
        return false;
    }
    std::string_view rest = *list;
    while (!rest.empty()) {
        const auto end = rest.find_first_of(", \t");
        const std::string_view entry = rest.substr(0, end);
        if (!entry.empty() && entryMatches(entry, destination)) {
            return true;
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return false;
}

std::wstring wide(const std::string& text)
{
    return boost::locale::conv::utf_to_utf<wchar_t>(text);
}

// "http://user:pass@host:port", "host:port" or "host"; only plain HTTP proxies are usable
// by the client, so any other scheme gives no proxy rather than a wrong one.
std::optional<ProxyInfo> parseProxy(std::string value)
{
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t");
    if (first == std::string::npos) {
        return std::nullopt;
    }
    value = value.substr(first, last - first + 1);
    if (value.find("://") == std::string::npos) {
        value = "http://" + value;
    }
    const CurlUrl url = parseUrl(value);
    if (!url) {
        return std::nullopt;
    }
    const auto scheme = urlPart(url.get(), CURLUPART_SCHEME, 0);
    const auto host = urlPart(url.get(), CURLUPART_HOST, 0);
    if (!scheme || lowerCase(*scheme) != "http" || !host || host->empty()) {
        return std::nullopt;
    }
    int port = defaultProxyPort;
    if (const auto portText = urlPart(url.get(), CURLUPART_PORT, 0)) {
        const auto parsed = parsePort(*portText);
        if (!parsed) {
            return std::nullopt;
        }
        port = *parsed;
    }
    CURLUcode userCode = CURLUE_OK;
    CURLUcode passwordCode = CURLUE_OK;
    const auto user = urlPart(url.get(), CURLUPART_USER, CURLU_URLDECODE, &userCode);
    const auto password = urlPart(url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE, &passwordCode);
    if ((!user && userCode != CURLUE_NO_USER) || (!password && passwordCode != CURLUE_NO_PASSWORD)) {
        return std::nullopt;
    }
    return ProxyInfo(wide(withoutBrackets(*host)), port, wide(user.value_or("")), wide(password.value_or("")));
}

}  // namespace

std::vector<ProxyInfo> DefaultSystemProxies::getProxiesForUrl(const std::wstring& url) const
{
    const auto destination = parseDestination(boost::locale::conv::utf_to_utf<char>(url));
    if (!destination) {
        return {};
    }
    const auto variable = proxyVariable(destination->scheme);
    if (!variable || bypassesProxy(*destination)) {
        return {};
    }
    if (auto proxy = parseProxy(*variable)) {
        return {*std::move(proxy)};
    }
    return {};
}

}  // namespace webproxy
