// SPDX-License-Identifier: MIT
// Any whitelist text: parsed, compiled, and its own lines matched against it. An invalid
// pattern or a text past the whitelist's bounds may be rejected; nothing may crash.
#pragma once

#include "whitelist/buildFunctionMatcher.hpp"
#include "whitelist/parseWhitelist.hpp"

#include <cstddef>
#include <cstdint>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace krprax::fuzz {

inline int whitelistEntry(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    std::list<std::string> patterns;
    prax::FunctionMatcher matcher;
    try {
        prax::parseWhitelist(in, patterns);
        prax::buildFunctionMatcher(patterns, matcher);
    } catch (const std::regex_error&) {
        return 0;
    } catch (const std::length_error&) {
        return 0;
    }
    std::string captured;
    matcher.fullMatch(text, captured);
    for (const auto& pattern : patterns) {
        matcher.fullMatch(pattern, captured);
    }
    return 0;
}

}  // namespace krprax::fuzz
