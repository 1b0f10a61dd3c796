// SPDX-License-Identifier: MIT
// The compiled whitelist: one anchored alternation of every pattern.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace prax {

class FunctionMatcher {
public:
    // Longer paths are counted by the caller but never matched. The engine needs no stack
    // per character, so the bound only caps the work one notice can cost.
    static constexpr std::size_t maxMatchedPathLength = std::size_t{1} << 20;

    FunctionMatcher();
    ~FunctionMatcher();
    FunctionMatcher(FunctionMatcher&&) noexcept;
    FunctionMatcher& operator=(FunctionMatcher&&) noexcept;

    // Compiles the matcher text (POSIX extended grammar); for an invalid text throws
    // InvalidMatcherPattern, a std::regex_error, and leaves the matcher unchanged.
    void assign(const std::string& expression);
    // The instructions of the program the engine compiles for the expression alone, with the
    // matcher's options; more than `maxInstructions` when it would pass them, where the
    // compilation stops. Nothing for an expression that is not valid alone.
    static std::optional<std::size_t> compiledSize(const std::string& expression, std::size_t maxInstructions);
    bool empty() const noexcept;
    // Full match of the whole path; on success group 1 goes to captured.
    bool fullMatch(const std::string& path, std::string& captured) const;

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace prax
