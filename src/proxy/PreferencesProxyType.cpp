// SPDX-License-Identifier: MIT
#include "proxy/PreferencesProxyType.hpp"

#include "proxy/proxyTextToWide.hpp"
#include <krprax/host/preferences.hpp>

#include <boost/algorithm/string/predicate.hpp>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace prax::detail {
namespace {

// The preference's text, which starts with one character naming its type.
std::optional<std::string> readPreference(const char* name)
{
    // The value was allocated with malloc, so the deleter has to be free; unique_ptr does not call
    // it for a null pointer.
    const std::unique_ptr<char, decltype(&std::free)> value(svGetPref(name), &std::free);
    if (!value) {
        return std::nullopt;
    }
    return std::string(value.get());
}

// The value without its type character; an empty preference has no value either.
std::string withoutTypeCharacter(const std::string& text)
{
    // substr(1) on an empty string would throw std::out_of_range, hence the check; "Btrue" gives
    // "true".
    return text.empty() ? std::string() : text.substr(1);
}

}  // namespace

PreferencesProxyType::PreferencesProxyType()
{
    const std::optional<std::string> useProxy = readPreference("HTMLUseProxy");
    if (!useProxy || !boost::algorithm::iequals(*useProxy, "Btrue")) {
        return;
    }
    if (const auto value = readPreference("HTMLProxyHost")) {
        host = proxyTextToWide(withoutTypeCharacter(*value), "HTMLProxyHost");
    }
    if (const auto value = readPreference("HTMLProxyPort")) {
        setPort(withoutTypeCharacter(*value), "HTMLProxyPort");
    }
    if (const auto value = readPreference("HTMLProxyUsername")) {
        username = proxyTextToWide(withoutTypeCharacter(*value), "HTMLProxyUsername");
    }
    if (const auto value = readPreference("HTMLProxyPassword")) {
        password = proxyTextToWide(withoutTypeCharacter(*value), "HTMLProxyPassword");
    }
}

}  // namespace prax::detail
