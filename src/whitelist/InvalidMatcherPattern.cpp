// SPDX-License-Identifier: MIT
#include "whitelist/InvalidMatcherPattern.hpp"

#include <re2/re2.h>

namespace prax {

namespace {

// RE2 quotes the offending text, which for an unclosed group is the whole whitelist.
constexpr std::size_t maxDescriptionLength = 300;

// Lets a handler that knows only std::regex_error tell the kinds of failure apart; codes without a
// counterpart end as error_complexity.
std::regex_constants::error_type closestCode(re2::RE2::ErrorCode code)
{
    namespace rc = std::regex_constants;
    switch (code) {
    case re2::RE2::ErrorMissingParen:
    case re2::RE2::ErrorUnexpectedParen: return rc::error_paren;
    case re2::RE2::ErrorMissingBracket: return rc::error_brack;
    case re2::RE2::ErrorBadCharRange: return rc::error_range;
    case re2::RE2::ErrorBadCharClass: return rc::error_ctype;
    case re2::RE2::ErrorBadEscape:
    case re2::RE2::ErrorTrailingBackslash: return rc::error_escape;
    case re2::RE2::ErrorRepeatArgument:
    case re2::RE2::ErrorRepeatOp: return rc::error_badrepeat;
    case re2::RE2::ErrorRepeatSize: return rc::error_badbrace;
    case re2::RE2::ErrorPatternTooLarge: return rc::error_space;
    default: return rc::error_complexity;
    }
}

std::string describe(const re2::RE2& rejected)
{
    std::string text = "invalid function whitelist pattern: " + rejected.error();
    // The cut comes before the dots are added, so a shortened text has 303 characters.
    if (text.size() > maxDescriptionLength) {
        text.resize(maxDescriptionLength);
        text += "...";
    }
    return text;
}

}  // namespace

// Code and text are both taken out of the rejected expression here, because FunctionMatcher throws
// while its RE2 object is a local one that unwinding destroys.
InvalidMatcherPattern::InvalidMatcherPattern(const re2::RE2& rejected)
    : std::regex_error(closestCode(rejected.error_code())), description_(describe(rejected))
{
}

// Replaces the base class's text with the stored description; the pointer stays valid as long as
// this exception object does.
const char* InvalidMatcherPattern::what() const noexcept
{
    return description_.what();
}

}  // namespace prax
