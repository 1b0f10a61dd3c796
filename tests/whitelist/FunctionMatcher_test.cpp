// SPDX-License-Identifier: MIT
#include "whitelist/FunctionMatcher.hpp"

#include "whitelist/buildFunctionMatcher.hpp"
#include "whitelist/functionMatcherText.hpp"
#include "whitelist/glob2regex.hpp"
#include <krprax/platform/control.hpp>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include <regex>

namespace {

// Builds matchers from lists of glob patterns and checks which paths they admit, the regular
// expression text behind them and the line logged on building. Further tests cover an empty list,
// malformed patterns and a path at the length bound. Tests get their matcher from this helper,
// which fills a default one through buildFunctionMatcher. The log is written during that call, so
// a test sets the logger mask and opens its LogCapture first.
prax::FunctionMatcher matcherFor(const std::list<std::string>& patterns)
{
    prax::FunctionMatcher matcher;
    prax::buildFunctionMatcher(patterns, matcher);
    return matcher;
}

struct MatchCase {
    std::list<std::string> globs;
    std::string path;
    bool admitted;
};

TEST(FunctionMatcher, AdmitsExactlyThePathsTheGlobsDescribe)
{
    const MatchCase cases[] = {
        {{"foo*", "bar"}, "bar", true},
        {{"foo*", "bar"}, "barx", false},
        {{"foo*", "bar"}, "xbar", false},
        {{"foo*", "bar"}, "foo", true},
        {{"toolbox/*"}, "toolbox/a/b/c.m", true},  // "*" spans a slash
        {{"toolbox/*"}, "toolbox", false},
        {{"*"}, "", true},
        {{"**"}, "a/b", true},
        {{"a?c"}, "abc", true},
        {{"a?c"}, "a/c", true},
        {{"a?c"}, "ac", false},
        {{"a?c"}, "abbc", false},
        {{"lib/+.m"}, "lib/x.m", true},
        {{"lib/+.m"}, "lib/.m", false},
        {{"*.mx"}, "name.mx", true},
        {{"*.mx"}, "namexmx", false},  // the dot stays literal
        {{"[abc]/f.m"}, "b/f.m", true},
        {{"[abc]/f.m"}, "d/f.m", false},
        {{"[a-c]*"}, "cat", true},
        {{"plain/name.m"}, "plain/name.m", true},
        {{"plain/name.m"}, "plain/name.m2", false},
        {{"(a|b).m"}, "b.m", true},  // grammar operators keep their meaning
        {{"toolbox/a/*.m"}, "toolbox/a/f.p", false},
    };
    for (const auto& c : cases) {
        // A marker value shows both halves of the contract: a match stores the whole path, a
        // failed match leaves the caller's string alone.
        std::string captured = "untouched";
        const bool admitted = matcherFor(c.globs).fullMatch(c.path, captured);
        EXPECT_EQ(admitted, c.admitted) << c.globs.front() << " on \"" << c.path << "\"";
        EXPECT_EQ(captured, admitted ? c.path : "untouched") << c.globs.front();
    }
}

TEST(FunctionMatcher, TextIsOneAnchoredGroupOfAlternativesInListOrder)
{
    EXPECT_EQ(prax::functionMatcherText({"foo*", "bar"}), "^(foo.*|bar)$");
    EXPECT_EQ(prax::functionMatcherText({"a.m"}), "^(a\\.m)$");
    EXPECT_EQ(prax::glob2regex(""), "");
    // Here ? becomes "." and + becomes ".+", one or more characters, while the bracket class
    // passes through unchanged. That is why lib/+.m above refuses lib/.m.
    EXPECT_EQ(prax::glob2regex("a?+[x]"), "a..+[x]");
}

TEST(FunctionMatcher, IsLoggedAtLevelOneWhenBuilt)
{
    krprax::platform::setLoggerMask("prax", 1);
    krprax::platform::LogCapture log;
    matcherFor({"foo*", "bar"});
    EXPECT_TRUE(log.contains("**************** FUNCTION_MATCHER = ^(foo.*|bar)$")) << log.text();
}

TEST(FunctionMatcher, EmptyListLeavesAMatcherThatAdmitsNothing)
{
    krprax::platform::setLoggerMask("prax", 1);
    krprax::platform::LogCapture log;
    const prax::FunctionMatcher matcher = matcherFor({});
    std::string captured;
    EXPECT_TRUE(matcher.empty());
    EXPECT_FALSE(matcher.fullMatch("", captured));
    EXPECT_FALSE(matcher.fullMatch("anything", captured));
    // Nothing is logged either, as there is no expression to report.
    EXPECT_FALSE(log.contains("FUNCTION_MATCHER"));
}

TEST(FunctionMatcher, InvalidPatternThrowsTheEnginesErrorAndKeepsTheMatcher)
{
    prax::FunctionMatcher matcher = matcherFor({"keep/*"});
    const struct {
        std::string pattern;
        std::regex_constants::error_type code;
        const char* description;
    } cases[] = {
        {"toolbox/(a*", std::regex_constants::error_paren, "missing )"},
        {"toolbox/a{2}(", std::regex_constants::error_paren, "missing )"},
        {"toolbox/a)*", std::regex_constants::error_paren, "unexpected )"},
        {"toolbox/[a*", std::regex_constants::error_brack, "missing ]"},
        {"toolbox/[z-a]", std::regex_constants::error_range, "invalid character class range"},
    };
    for (const auto& c : cases) {
        try {
            prax::buildFunctionMatcher({"ok", c.pattern}, matcher);
            ADD_FAILURE() << c.pattern << " was accepted";
        } catch (const std::regex_error& error) {
            EXPECT_EQ(error.code(), c.code) << c.pattern;
            EXPECT_NE(std::string(error.what()).find(c.description), std::string::npos) << error.what();
        }
        std::string captured;
        EXPECT_TRUE(matcher.fullMatch("keep/x", captured)) << c.pattern;
    }
}

TEST(FunctionMatcher, PathsUpToTheBoundAreMatchedWithLittleStack)
{
    const prax::FunctionMatcher matcher = matcherFor({"a*", "*b"});
    const std::string longest(prax::FunctionMatcher::maxMatchedPathLength, 'a');
    // Both flags start opposite to the expected result, so a worker that never set them would fail
    // the test.
    bool admittedLongest = false;
    bool admittedLonger = true;
    // A recursive engine would need hundreds of bytes per character here.
    boost::thread::attributes smallStack;
    smallStack.set_stack_size(256 * 1024);
    boost::thread worker(smallStack, [&] {
        std::string captured;
        admittedLongest = matcher.fullMatch(longest, captured);
        // The added "b" makes the path fit the glob *b, so only its length, one over the bound,
        // can be the reason for refusal.
        admittedLonger = matcher.fullMatch(longest + "b", captured);
    });
    // The worker writes the flags by reference, so they may be read only after the join.
    worker.join();
    EXPECT_TRUE(admittedLongest);
    EXPECT_FALSE(admittedLonger);
}

}  // namespace
