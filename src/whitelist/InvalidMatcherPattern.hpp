// SPDX-License-Identifier: MIT
// The matcher engine rejected the whitelist text. Caught as std::regex_error, with the
// closest error code; what() carries the engine's own description.
#pragma once

#include <regex>
#include <stdexcept>

namespace re2 {
class RE2;
}

namespace prax {

class InvalidMatcherPattern : public std::regex_error {
public:
    explicit InvalidMatcherPattern(const re2::RE2& rejected);
    const char* what() const noexcept override;

private:
    std::runtime_error description_;  // copies without throwing
};

}  // namespace prax
