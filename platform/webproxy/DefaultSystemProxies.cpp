// SPDX-License-Identifier: MIT
// The proxy environment variables, read the way curl documents them, so that a host
// whose selector falls through to the system gets what a curl user would expect.
#include <krprax/host/webproxy.hpp>

#include "platform/webproxy/ProxyOrigin.hpp"

#include <boost/locale/encoding_utf.hpp>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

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

CurlUrl parseUrl(const std::string& text, CURLUcode* code = nullptr)
{
    CurlUrl url(curl_url(), &curl_url_cleanup);
    const CURLUcode result =
        url ? curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) : CURLUE_OUT_OF_MEMORY;
    if (code != nullptr) {
        *code = result;
    }
    if (result != CURLUE_OK) {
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

struct ProxyVariable {
    std::string name;
    std::string value;
};

std::optional<ProxyVariable> variable(const std::string& name)
{
    if (auto value = environment(name)) {
        return ProxyVariable{name, *std::move(value)};
    }
    return std::nullopt;
}

// <scheme>_proxy, then its upper-case form (never HTTP_PROXY: CGI programs get that name
// from a request header), then all_proxy and ALL_PROXY. A variable that is set but empty
// ends the search with no proxy, as in curl.
std::optional<ProxyVariable> proxyVariable(const std::string& scheme)
{
    const std::string lower = scheme + "_proxy";
    if (auto found = variable(lower)) {
        return found;
    }
    if (scheme != "http") {
        if (auto found = variable(upperCase(lower))) {
            return found;
        }
    }
    if (auto found = variable("all_proxy")) {
        return found;
    }
    return variable("ALL_PROXY");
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

bool holdsControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Names the variable, never its value: that may hold a password.
[[noreturn]] void refuse(const ProxyVariable& variable, const std::string& reason)
{
    throw std::runtime_error("the proxy in " + variable.name +
                             " is refused, and no direct connection made instead: " + reason);
}

// "http://user:pass@host:port", "host:port" or "host". The client's proxy records carry a
// host and a port, so only plain HTTP proxies can be handed on; a proxy the user named
// that cannot be used fails the request rather than letting it go direct. A blank value
// names no proxy.
std::optional<ProxyInfo> parseProxy(const ProxyVariable& variable)
{
    std::string value = variable.value;
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t");
    if (first == std::string::npos) {
        return std::nullopt;
    }
    value = value.substr(first, last - first + 1);
    if (holdsControlCharacter(value)) {
        refuse(variable, "it holds a control character");
    }
    if (value.find("://") == std::string::npos) {
        value = "http://" + value;
    }
    CURLUcode code = CURLUE_OK;
    const CurlUrl url = parseUrl(value, &code);
    if (!url) {
        refuse(variable, std::string("curl cannot parse it (") + curl_url_strerror(code) + ")");
    }
    const auto scheme = urlPart(url.get(), CURLUPART_SCHEME, 0);
    if (!scheme || lowerCase(*scheme) != "http") {
        refuse(variable, "it names a " + scheme.value_or("") +
                             " proxy, and the client's proxy records carry HTTP proxies only (host and port)");
    }
    const auto host = urlPart(url.get(), CURLUPART_HOST, 0);
    if (!host || host->empty()) {
        refuse(variable, "it names no host");
    }
    int port = defaultProxyPort;
    if (const auto portText = urlPart(url.get(), CURLUPART_PORT, 0)) {
        const auto parsed = parsePort(*portText);
        if (!parsed) {
            refuse(variable, "its port is not one from 1 to 65535");
        }
        port = *parsed;
    }
    CURLUcode userCode = CURLUE_OK;
    CURLUcode passwordCode = CURLUE_OK;
    const auto user = urlPart(url.get(), CURLUPART_USER, CURLU_URLDECODE, &userCode);
    const auto password = urlPart(url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE, &passwordCode);
    if ((!user && userCode != CURLUE_NO_USER) || (!password && passwordCode != CURLUE_NO_PASSWORD) ||
        holdsControlCharacter(user.value_or("")) || holdsControlCharacter(password.value_or(""))) {
        refuse(variable, "its user name or password does not decode, or decodes to a control character");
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
    const auto named = proxyVariable(destination->scheme);
    if (!named || bypassesProxy(*destination)) {
        return {};
    }
    if (auto proxy = parseProxy(*named)) {
        krprax::platform::ProxyOrigin::note(named->name, *proxy);
        return {*std::move(proxy)};
    }
    return {};
}

}  // namespace webproxy
