// SPDX-License-Identifier: MIT
#include "whitelist/matcherWeight.hpp"

#include "whitelist/FunctionMatcher.hpp"
#include "whitelist/glob2regex.hpp"

namespace prax {

namespace {

std::size_t globWeight(const std::string& glob)
{
    std::size_t weight = 1;
    bool inLiteral = false;
    for (const char c : glob) {
        switch (c) {
        case '*':
        case '+':
            weight += 2;
            inLiteral = false;
            break;
        case '?':
        case '[':
        case ']':
        case '(':
        case ')':
        case '|':
        case '{':
        case '^':
        case '$':
            weight += 1;
            inLiteral = false;
            break;
        default:
            weight += inLiteral ? 0 : 1;
            inLiteral = true;
            break;
        }
    }
    return weight;
}

}  // namespace

std::size_t matcherWeight(const std::list<std::string>& patterns, std::size_t limit)
{
    std::size_t weight = 0;
    for (const auto& pattern : patterns) {
        // Only a counted repetition makes RE2 build more than the text shows; measuring it
        // alone bounds what it costs inside the whole matcher, where RE2 would expand it
        // before any of its own limits applies.
        weight += pattern.find('{') == std::string::npos
                      ? globWeight(pattern)
                      : FunctionMatcher::compiledSize(glob2regex(pattern), limit - weight);
        if (weight > limit) {
            break;
        }
    }
    return weight;
}

}  // namespace prax
