// SPDX-License-Identifier: MIT
#include "platform/http_client/redactedUrl.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace foundation::httpclient {
namespace {

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> curlsReading(const std::string& url, std::initializer_list<CURLUPart> leftOut)
{
    const CurlUrl parsed(curl_url(), &curl_url_cleanup);
    char* text = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                                CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    for (const CURLUPart part : leftOut) {
        if (curl_url_set(parsed.get(), part, nullptr, 0) != CURLUE_OK) {
            return std::nullopt;
        }
    }
    if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
        return std::nullopt;
    }
    std::string shown(text);
    curl_free(text);
    return shown;
}

bool isSchemeCharacter(unsigned char c)
{
    return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
}

// A host name, an IP address or "[v6]", with an optional ":port": nothing else can be
// taken for a host without knowing where a password ends.
bool looksLikeHost(std::string_view text)
{
    if (text.empty()) {
        return false;
    }
    for (const unsigned char c : text) {
        if (std::isalnum(c) == 0 && c != '.' && c != '-' && c != '_' && c != ':' && c != '[' && c != ']') {
            return false;
        }
    }
    return true;
}

// "scheme:" followed by "/" (as curl takes "https:/host"), then the text after the last "@"
// up to the first "/", "?" or "#": a password may hold any of those, never an "@" that
// curl would leave inside it.
std::string schemeAndHost(std::string_view url)
{
    std::string shown;
    std::size_t schemeEnd = 0;
    while (schemeEnd < url.size() && isSchemeCharacter(static_cast<unsigned char>(url[schemeEnd]))) {
        ++schemeEnd;
    }
    if (schemeEnd > 0 && std::isalpha(static_cast<unsigned char>(url[0])) != 0 && url.substr(schemeEnd, 2) == ":/") {
        shown.assign(url.substr(0, schemeEnd));
        shown += "://";
        url.remove_prefix(schemeEnd + 1);
        url.remove_prefix(std::min(url.find_first_not_of('/'), url.size()));
    }
    if (const std::size_t at = url.rfind('@'); at != std::string_view::npos) {
        url.remove_prefix(at + 1);
    }
    const std::string_view host = url.substr(0, url.find_first_of("/?#"));
    if (looksLikeHost(host)) {
        shown.append(host);
    }
    return shown.empty() ? "(unusable URL)" : shown;
}

}  // namespace

std::string redactedUrl(const std::string& url)
{
    if (auto shown = curlsReading(
            url, {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT})) {
        return *std::move(shown);
    }
    return schemeAndHost(url);
}

std::string urlWithoutUserInformation(const std::string& url)
{
    if (auto shown = curlsReading(url, {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_FRAGMENT})) {
        return *std::move(shown);
    }
    return schemeAndHost(url);
}

}  // namespace foundation::httpclient
