// SPDX-License-Identifier: MIT
#include "whitelist/matcherWeight.hpp"

#include "whitelist/FunctionMatcher.hpp"
#include "whitelist/glob2regex.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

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

// RE2 refuses an expression whose nested counts multiply past 1,000, so no character of a
// valid matcher is copied more often.
constexpr std::size_t maxCopies = 1'000;

// The product of the counts of a glob's counted repetitions, at most maxCopies: how often RE2
// may copy a character of what they repeat. "{n}" copies n times, "{n,}" n and one starred,
// "{n,m}" m; a brace that opens no count is a character.
std::size_t countedCopies(const std::string& glob)
{
    const auto number = [&glob](std::size_t& at) {
        std::size_t value = 0;
        const std::size_t start = at;
        for (; at < glob.size() && std::isdigit(static_cast<unsigned char>(glob[at])) != 0; ++at) {
            value = std::min(value * 10 + static_cast<std::size_t>(glob[at] - '0'), maxCopies);
        }
        return at > start ? std::optional<std::size_t>(value) : std::nullopt;
    };
    std::size_t copies = 1;
    for (std::size_t at = glob.find('{'); at != std::string::npos; at = glob.find('{', at)) {
        ++at;
        const auto least = number(at);
        if (!least) {
            continue;
        }
        std::size_t count = *least;
        if (at < glob.size() && glob[at] == ',') {
            ++at;
            const auto most = number(at);
            count = most ? *most : *least + 1;
        }
        if (at < glob.size() && glob[at] == '}') {
            copies = std::min(copies * std::max<std::size_t>(count, 1), maxCopies);
        }
    }
    return copies;
}

// The patterns weighed so far: their weight, and an upper bound of what RE2 builds of them,
// which a count on a group around them multiplies. A run of literal characters weighs one
// but is built one instruction per character; glob2regex makes at most two of each.
struct Weighed {
    std::size_t weight = 0;
    std::size_t extent = 0;
};

// What one pattern adds to the weight of those before it.
std::size_t patternWeight(const std::string& pattern, const Weighed& before, std::size_t limit)
{
    if (pattern.find('{') == std::string::npos) {
        return globWeight(pattern);
    }
    // Only a counted repetition makes RE2 build more than the text shows; measuring it alone
    // bounds what it costs inside the whole matcher, where RE2 would expand it before any of
    // its own limits applies.
    const std::string expression = glob2regex(pattern);
    if (const auto size = FunctionMatcher::compiledSize(expression, limit - before.weight)) {
        return *size;
    }
    // No expression alone ("a{2}(" beside "x)"): whether the joined text is one is for its
    // compilation to say. Until then, each character may be copied as often as its counts
    // allow, and so may everything before it when it closes a group opened there.
    const std::size_t copies = countedCopies(pattern);
    const std::size_t closesGroup = pattern.find(')') != std::string::npos ? 1 : 0;
    return (expression.size() + 1) * copies + closesGroup * before.extent * (copies - 1);
}

}  // namespace

std::size_t matcherWeight(const std::list<std::string>& patterns, std::size_t limit)
{
    Weighed weighed;
    for (const auto& pattern : patterns) {
        const std::size_t weight = patternWeight(pattern, weighed, limit);
        weighed.weight += weight;
        weighed.extent += std::max(weight, 2 * pattern.size() + 1);
        if (weighed.weight > limit) {
            break;
        }
    }
    return weighed.weight;
}

}  // namespace prax
