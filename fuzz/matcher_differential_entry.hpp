// SPDX-License-Identifier: MIT
// The RE2 matcher against std::regex's POSIX extended grammar on random globs and paths.
// Input: globs separated by line feeds, a NUL, then the path. Inputs that use a divergence
// documented in the differential test are skipped: a backslash, a brace, a dot inside
// brackets, "[:", "[." or "[=", a range with a byte above 127 at one end, a NUL in the path,
// "^" or "$" in a pattern on a path with a line feed. Sizes stay small because std::regex
// searches every way through the alternation.
#pragma once

#include "whitelist/buildFunctionMatcher.hpp"
#include "whitelist/functionMatcherText.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>

namespace krprax::fuzz {

namespace matcherDifferentialDetail {

constexpr std::size_t maxGlobs = 4;
constexpr std::size_t maxGlobLength = 16;
constexpr std::size_t maxPathLength = 48;
constexpr std::size_t maxRepetitions = 3;

inline bool parseInput(const std::string& input, std::list<std::string>& globs, std::string& path)
{
    const std::size_t split = input.find('\0');
    if (split == std::string::npos) {
        return false;
    }
    path = input.substr(split + 1);
    std::istringstream lines(input.substr(0, split));
    std::string glob;
    std::size_t repetitions = 0;
    while (std::getline(lines, glob)) {
        if (glob.size() > maxGlobLength || glob.find_first_of("\\{") != std::string::npos) {
            return false;
        }
        repetitions += static_cast<std::size_t>(
            std::count_if(glob.begin(), glob.end(), [](char c) { return c == '*' || c == '+'; }));
        globs.push_back(glob);
    }
    return !globs.empty() && globs.size() <= maxGlobs && repetitions <= maxRepetitions &&
           path.size() <= maxPathLength && path.find_first_of(std::string("\\\0", 2)) == std::string::npos;
}

// libstdc++ compares range ends as signed chars; RE2 as Latin-1 code points.
inline bool hasRangeWithHighByte(const std::string& text)
{
    for (std::size_t dash = text.find('-'); dash != std::string::npos; dash = text.find('-', dash + 1)) {
        const bool highBefore = dash > 0 && static_cast<unsigned char>(text[dash - 1]) > 127;
        const bool highAfter = dash + 1 < text.size() && static_cast<unsigned char>(text[dash + 1]) > 127;
        if (highBefore || highAfter) {
            return true;
        }
    }
    return false;
}

[[noreturn]] inline void reportDivergence(const std::string& text, const std::string& path, const char* what)
{
    std::fprintf(stderr, "engines differ (%s) on text [%s] and path [%s]\n", what, text.c_str(), path.c_str());
    std::abort();
}

}  // namespace matcherDifferentialDetail

inline int matcherDifferentialEntry(const std::uint8_t* data, std::size_t size)
{
    using namespace matcherDifferentialDetail;
    std::list<std::string> globs;
    std::string path;
    if (!parseInput(std::string(reinterpret_cast<const char*>(data), size), globs, path)) {
        return -1;  // not added to the corpus
    }
    const std::string text = prax::functionMatcherText(globs);
    // A dot in brackets becomes a backslash there, literal only for POSIX; a bracket may
    // open in one glob and close in a later one.
    const std::size_t bracket = text.find('[');
    const bool escapeAfterBracket = bracket != std::string::npos && text.find('\\', bracket) != std::string::npos;
    if (escapeAfterBracket || text.find("[:") != std::string::npos || text.find("[.") != std::string::npos ||
        text.find("[=") != std::string::npos || hasRangeWithHighByte(text) ||
        (path.find('\n') != std::string::npos &&
         text.substr(2, text.size() - 4).find_first_of("^$") != std::string::npos)) {
        return -1;
    }

    prax::FunctionMatcher matcher;
    bool matcherCompiled = true;
    try {
        prax::buildFunctionMatcher(globs, matcher);
    } catch (const std::regex_error&) {
        matcherCompiled = false;
    }
    std::optional<std::regex> oracle;
    try {
        oracle.emplace(text, std::regex::extended);
    } catch (const std::regex_error&) {
    }
    if (matcherCompiled != oracle.has_value()) {
        reportDivergence(text, path, matcherCompiled ? "only RE2 compiles" : "only std::regex compiles");
    }
    if (!matcherCompiled) {
        return 0;
    }
    std::string captured;
    if (matcher.fullMatch(path, captured) != std::regex_match(path, *oracle)) {
        reportDivergence(text, path, "match");
    }
    return 0;
}

}  // namespace krprax::fuzz
