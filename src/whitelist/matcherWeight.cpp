// SPDX-License-Identifier: MIT
#include "whitelist/matcherWeight.hpp"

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

std::size_t matcherWeight(const std::list<std::string>& patterns)
{
    std::size_t weight = 0;
    for (const auto& pattern : patterns) {
        weight += globWeight(pattern);
    }
    return weight;
}

}  // namespace prax
