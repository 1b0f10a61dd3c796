// SPDX-License-Identifier: MIT
#include "whitelist/buildFunctionMatcher.hpp"

#include "whitelist/functionMatcherText.hpp"
#include "whitelist/matcherWeight.hpp"
#include "whitelist/whitelistBounds.hpp"
#include "whitelist/whitelistLogger.hpp"

#include <stdexcept>

namespace prax {

void buildFunctionMatcher(const std::list<std::string>& patterns, FunctionMatcher& matcher)
{
    if (patterns.empty()) {
        return;
    }
    // Refused before RE2 sees it whole: past its own limits RE2 writes to stderr, past the
    // host's loggers, and it expands counted repetitions before its memory limit applies.
    if (matcherWeight(patterns, whitelistBounds::maxMatcherWeight) > whitelistBounds::maxMatcherWeight) {
        throw std::length_error("the whitelist is too complex for the matcher (more than " +
                                std::to_string(whitelistBounds::maxMatcherWeight) + " parts)");
    }
    const std::string text = functionMatcherText(patterns);
    whitelistLogger.log(foundation::core::log::traceLevel, "**************** FUNCTION_MATCHER = ", text);
    matcher.assign(text);
}

}  // namespace prax
