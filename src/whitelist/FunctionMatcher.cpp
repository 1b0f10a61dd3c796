// SPDX-License-Identifier: MIT
#include "whitelist/FunctionMatcher.hpp"

#include "whitelist/InvalidMatcherPattern.hpp"

#include <re2/re2.h>

#include <cstdint>

namespace prax {

namespace {

// The same language as std::regex's POSIX extended grammar on byte strings: every byte is
// one character and "." also matches a line feed. one_line stays off although it would
// confine "^" and "$" inside a pattern to the ends of the path: this RE2 (2022-06-01) then
// misses paths whose alternatives share a prefix with a byte above 127 ("t\xc3\xa9*" and
// "t\xc3\xa9/x"), while a line feed in a path is not something the host produces.
// max_mem bounds the compiled program and the DFA's state cache together. The DFA needs
// room for about twenty states of one entry per instruction: at 64 MiB a 10,000-pattern
// matcher no longer has it and every notice falls back to the NFA, ten to a hundred times
// slower; 128 MiB keeps the DFA up to about 15,000 patterns of the usual shape, and larger
// whitelists still match, slowly. Errors go to the caller, never to stderr (log_errors off).
re2::RE2::Options matcherOptions(std::int64_t maxMemory = std::int64_t{128} << 20)
{
    re2::RE2::Options options;
    options.set_max_mem(maxMemory);
    options.set_posix_syntax(true);
    options.set_longest_match(true);
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    options.set_dot_nl(true);
    options.set_never_capture(true);
    options.set_log_errors(false);
    return options;
}

}  // namespace

struct FunctionMatcher::Engine {
    explicit Engine(const std::string& text) : expression(text, matcherOptions()) {}
    re2::RE2 expression;
};

FunctionMatcher::FunctionMatcher() = default;
FunctionMatcher::~FunctionMatcher() = default;
FunctionMatcher::FunctionMatcher(FunctionMatcher&&) noexcept = default;
FunctionMatcher& FunctionMatcher::operator=(FunctionMatcher&&) noexcept = default;

void FunctionMatcher::assign(const std::string& expression)
{
    auto compiled = std::make_unique<Engine>(expression);
    if (!compiled->expression.ok()) {
        throw InvalidMatcherPattern(compiled->expression);
    }
    engine_ = std::move(compiled);
}

std::optional<std::size_t> FunctionMatcher::compiledSize(const std::string& expression, std::size_t maxInstructions)
{
    // RE2 stops compiling at about one instruction per 12 bytes of max_mem: with 16 it can
    // reach the limit, which is checked against the size it reports.
    const auto maxMemory = static_cast<std::int64_t>(maxInstructions) * 16 + (std::int64_t{64} << 10);
    const re2::RE2 compiled(expression, matcherOptions(maxMemory));
    if (compiled.error_code() == re2::RE2::ErrorPatternTooLarge) {
        return maxInstructions + 1;
    }
    if (!compiled.ok()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(compiled.ProgramSize());
}

bool FunctionMatcher::empty() const noexcept
{
    return engine_ == nullptr;
}

bool FunctionMatcher::fullMatch(const std::string& path, std::string& captured) const
{
    if (!engine_ || path.size() > maxMatchedPathLength) {
        return false;
    }
    if (!re2::RE2::FullMatch(path, engine_->expression)) {
        return false;
    }
    // Group 1 spans the whole anchored alternation, so on a full match it is the path.
    captured = path;
    return true;
}

}  // namespace prax
