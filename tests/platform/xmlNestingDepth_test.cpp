/*
 * Checks a scan that measures how deeply elements nest in raw text, using one table of inputs and
 * expected depths.
 */
#include "platform/xmlNestingDepth.hpp"

#include <gtest/gtest.h>

namespace {

TEST(XmlNestingDepthTest, CountsElementsOnlyAndIgnoresMarkupInsideCommentsQuotesAndCdata)
{
    // Unclosed and unfinished tags still count, and stray end tags do not take the depth below
    // zero.
    const std::vector<std::pair<std::string, std::size_t>> cases{
        {"", 0},
        {"plain text", 0},
        {"<a/>", 1},
        {"<?xml version='1.0'?><a><b/><c><d></d></c></a>", 3},
        {"<a><!-- <b><c><d> --></a>", 1},
        {"<a><![CDATA[<b><c>]]></a>", 1},
        {"<a title='<b>' other=\"/>\"><b/></a>", 2},
        {"<a><b><c>", 3},
        {"</a></b><c/>", 1},
        {"<a", 1},
    };
    for (const auto& [text, depth] : cases) {
        EXPECT_EQ(krprax::platform::xmlNestingDepth(text), depth) << text;
    }
}

}  // namespace
