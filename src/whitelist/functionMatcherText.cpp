// SPDX-License-Identifier: MIT
#include "whitelist/functionMatcherText.hpp"

#include "whitelist/glob2regex.hpp"

namespace prax {

// The separator starts empty, so "|" stands only between patterns: "a*" and "b" give "^(a.*|b)$",
// an empty list "^()$".
std::string functionMatcherText(const std::list<std::string>& patterns)
{
    std::string text = "^(";
    const char* separator = "";
    for (const auto& pattern : patterns) {
        text += separator;
        text += glob2regex(pattern);
        separator = "|";
    }
    text += ")$";
    return text;
}

}  // namespace prax
