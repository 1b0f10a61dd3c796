// SPDX-License-Identifier: MIT
// Any proxy port and proxy text: the port is the number when the text is an optionally
// signed decimal within the range of int and 0 otherwise (whether it is a port the source
// decides); text conversion never crashes.
#pragma once

#include "proxy/parseProxyPort.hpp"
#include "proxy/proxyTextToWide.hpp"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace krprax::fuzz {

namespace proxyParseDetail {

inline int expectedPort(const std::string& text)
{
    const std::size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos) {
        return 0;
    }
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    int value = 0;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    return value;
}

}  // namespace proxyParseDetail

inline int proxyParseEntry(const std::uint8_t* data, std::size_t size)
{
    using namespace proxyParseDetail;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (prax::detail::parseProxyPort(text) != expectedPort(text)) {
        std::abort();
    }
    try {
        (void)prax::detail::proxyTextToWide(text, "fuzz");
    } catch (const std::runtime_error&) {
        // A host whose conversion rejects the text reports the setting by name.
    }
    return 0;
}

}  // namespace krprax::fuzz
