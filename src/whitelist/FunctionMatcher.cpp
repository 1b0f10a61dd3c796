#include "whitelist/FunctionMatcher.hpp"

#include <regex>

namespace prax {

struct FunctionMatcher::Engine {
    std::regex expression;
};

FunctionMatcher::FunctionMatcher() = default;
FunctionMatcher::~FunctionMatcher() = default;
FunctionMatcher::FunctionMatcher(FunctionMatcher&&) noexcept = default;
FunctionMatcher& FunctionMatcher::operator=(FunctionMatcher&&) noexcept = default;

void FunctionMatcher::assign(const std::string& expression)
{
    auto compiled = std::make_unique<Engine>(
        Engine{std::regex(expression, std::regex::extended | std::regex::optimize)});
    engine_ = std::move(compiled);
}

bool FunctionMatcher::empty() const noexcept
{
    return engine_ == nullptr;
}

bool FunctionMatcher::fullMatch(const std::string& path, std::string& captured) const
{
    // std::regex recurses once per character; longer paths would overflow the stack.
    if (!engine_ || path.size() > maxMatchedPathLength) {
        return false;
    }
    std::smatch match;
    if (!std::regex_match(path, match, engine_->expression)) {
        return false;
    }
    captured = match.size() > 1 && match[1].matched ? match[1].str() : std::string();
    return true;
}

}  // namespace prax
