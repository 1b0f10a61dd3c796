// SPDX-License-Identifier: MIT
// The RE2 matcher against std::regex's POSIX extended grammar, the engine whose meaning the
// whitelist text was written for, on the same text.
#include "whitelist/FunctionMatcher.hpp"
#include "whitelist/buildFunctionMatcher.hpp"
#include "whitelist/functionMatcherText.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <regex>

namespace {

struct Outcome {
    bool compiled = false;
    bool matched = false;
    std::string captured;
    bool operator==(const Outcome& other) const
    {
        return compiled == other.compiled && matched == other.matched && captured == other.captured;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    if (!outcome.compiled) {
        return out << "rejected";
    }
    return out << (outcome.matched ? "matched \"" + outcome.captured + "\"" : std::string("no match"));
}

Outcome withMatcher(const std::list<std::string>& globs, const std::string& path)
{
    Outcome outcome;
    prax::FunctionMatcher matcher;
    try {
        prax::buildFunctionMatcher(globs, matcher);
    } catch (const std::regex_error&) {
        return outcome;
    }
    outcome.compiled = true;
    outcome.matched = matcher.fullMatch(path, outcome.captured);
    return outcome;
}

Outcome withOracle(const std::list<std::string>& globs, const std::string& path)
{
    Outcome outcome;
    std::optional<std::regex> oracle;
    try {
        oracle.emplace(prax::functionMatcherText(globs), std::regex::extended);
    } catch (const std::regex_error&) {
        return outcome;
    }
    outcome.compiled = true;
    std::smatch match;
    outcome.matched = std::regex_match(path, match, *oracle);
    if (outcome.matched && match.size() > 1 && match[1].matched) {
        outcome.captured = match[1].str();
    }
    return outcome;
}

struct Case {
    std::list<std::string> globs;
    std::string path;
};

const Case agreeing[] = {
    {{"[abc]/*"}, "b/x"},
    {{"[abc]/*"}, "d/x"},
    {{"[]a]"}, "]"},
    {{"[^/]*"}, "dir/f"},
    {{"[^/]*"}, "f"},
    {{"[a-c-]"}, "-"},
    {{"[[:digit:]]*"}, "7up"},
    {{"[[:foo:]]"}, "a"},
    {{"[a"}, "a"},
    {{"a]"}, "a]"},
    {{"*.m"}, "f.m"},
    {{"*.m"}, "fxm"},
    {{"+"}, ""},
    {{"+"}, "\n"},
    {{"a?"}, "a\n"},
    {{"a|b"}, "b"},
    {{"a|b", "c"}, "c"},
    {{"a|"}, ""},
    {{"|a"}, "a"},
    {{"a||b"}, ""},
    {{"()"}, ""},
    {{"(a|b)(c|d)"}, "bd"},
    {{"(a"}, "a"},
    {{"a)"}, "a"},
    {{"(*"}, "a"},
    {{"\xc3\xa9*"}, "\xc3\xa9t\xc3\xa9"},
    {{"[\xc3\xa9]"}, "\xc3\xa9"},
    {{"?"}, "\xff"},
    {{"[\xe0-\xef]"}, "\xe9"},
    {{"*"}, "line\nbreak"},
    {{"a^b"}, "a^b"},
    {{"t\xc3\xa9*", "t\xc3\xa9/x"}, "t\xc3\xa9z"},
    {{"\xfeq*", "\xfeqA"}, "\xfeqz"},
    {{"^a"}, "a"},
    {{"a$"}, "a"},
    {{"$"}, ""},
    {{"a\\(b"}, "a(b"},
    {{"a\\\\b"}, "a\\b"},
    {{"a\\d"}, "a1"},
    {{"a\\"}, "a"},
    {{"a{2}"}, "aa"},
    {{"a}"}, "a}"},
    {{"*x*y*z"}, "axbyczd"},
};

TEST(MatcherDifferential, AgreesWithTheExtendedGrammarOnEdgeCases)
{
    for (const auto& c : agreeing) {
        EXPECT_EQ(withMatcher(c.globs, c.path), withOracle(c.globs, c.path))
            << "text " << prax::functionMatcherText(c.globs) << " on \"" << c.path << "\"";
    }
}

// Where the engines differ: backslash escapes (inside brackets, and of ordinary
// characters), a brace that opens no interval, collating elements in brackets, ranges from
// ASCII to a byte above 127 (libstdc++ compares signed chars), the NUL
// byte, "^" and "$" after or before a line feed, and a pattern that closes the group early. Paths never hold a
// backslash (they are normalised to slashes first) nor a NUL.
struct Divergence {
    Case input;
    Outcome matcher;
    Outcome oracle;
};

const Divergence divergences[] = {
    // POSIX takes a backslash in brackets literally; RE2 reads it as an escape.
    {{{"[\\]]"}, "]"}, {true, true, "]"}, {true, false, ""}},
    {{{"[.]"}, "\\"}, {true, false, ""}, {true, true, "\\"}},
    // Escapes of ordinary characters: rejected by libstdc++'s strict mode, known to RE2.
    {{{"a\\n"}, "a\n"}, {true, true, "a\n"}, {false, false, ""}},
    {{{"a\\/b"}, "a/b"}, {true, true, "a/b"}, {false, false, ""}},
    // A brace that does not open a valid interval is a literal for RE2.
    {{{"a{"}, "a{"}, {true, true, "a{"}, {false, false, ""}},
    {{{"a{,2}"}, "a{,2}"}, {true, true, "a{,2}"}, {false, false, ""}},
    // "[." opens a collating element for POSIX ("?" gives "."); RE2 reads it as characters.
    {{{"[[?a?]]"}, "a"}, {true, false, ""}, {true, true, "a"}},
    {{{"[ac[??]b"}, "a"}, {true, false, ""}, {false, false, ""}},
    // "[:" that names no class: rejected by POSIX, characters for RE2.
    {{{"[[:x]"}, ":"}, {true, true, ":"}, {false, false, ""}},
    {{{"[a-\xc3]"}, "b"}, {true, true, "b"}, {false, false, ""}},
    // libstdc++'s "." does not match NUL in the POSIX grammars.
    {{{"?"}, std::string(1, '\0')}, {true, true, std::string(1, '\0')}, {true, false, ""}},
    // RE2 runs without one_line (see FunctionMatcher.cpp): "^" and "$" also match at a line feed.
    {{{"*^b"}, "a\nb"}, {true, true, "a\nb"}, {true, false, ""}},
    {{{"a$*"}, "a\nb"}, {true, true, "a\nb"}, {true, false, ""}},
    // "x)(*" closes group 1 early: the matcher records the whole admitted path.
    {{{"x)(*"}, "xyz"}, {true, true, "xyz"}, {true, true, "x"}},
};

TEST(MatcherDifferential, DocumentedDivergencesStayAsDocumented)
{
    for (const auto& d : divergences) {
        const std::string& path = d.input.path;
        EXPECT_EQ(withMatcher(d.input.globs, path), d.matcher) << prax::functionMatcherText(d.input.globs);
        EXPECT_EQ(withOracle(d.input.globs, path), d.oracle) << prax::functionMatcherText(d.input.globs);
    }
}

}  // namespace
