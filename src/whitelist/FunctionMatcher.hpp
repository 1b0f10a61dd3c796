// The compiled whitelist: one anchored alternation of every pattern.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace prax {

class FunctionMatcher {
public:
    // Longer paths are counted by the caller but never matched.
    static constexpr std::size_t maxMatchedPathLength = 4096;

    FunctionMatcher();
    ~FunctionMatcher();
    FunctionMatcher(FunctionMatcher&&) noexcept;
    FunctionMatcher& operator=(FunctionMatcher&&) noexcept;

    // Compiles the matcher text; throws the engine's error for an invalid text and then
    // leaves the matcher unchanged.
    void assign(const std::string& expression);
    bool empty() const noexcept;
    // Full match of the whole path; on success group 1 goes to captured.
    bool fullMatch(const std::string& path, std::string& captured) const;

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace prax
