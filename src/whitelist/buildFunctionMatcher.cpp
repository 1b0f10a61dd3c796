#include "whitelist/buildFunctionMatcher.hpp"

#include "whitelist/functionMatcherText.hpp"
#include "whitelist/whitelistLogger.hpp"

namespace prax {

void buildFunctionMatcher(const std::list<std::string>& patterns, FunctionMatcher& matcher)
{
    if (patterns.empty()) {
        return;
    }
    const std::string text = functionMatcherText(patterns);
    whitelistLogger.log(foundation::core::log::traceLevel, "**************** FUNCTION_MATCHER = ", text);
    matcher.assign(text);
}

}  // namespace prax
