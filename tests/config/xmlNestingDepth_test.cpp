// The pre-parse depth scan must never count shallower than the XML reader nests.
#include "config/xmlNestingDepth.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compares xmlNestingDepth with a table of expected depths, where depth is the largest number of
// elements open at once, so siblings do not add up.
TEST(XmlNestingDepth, CountsElementsTheWayTheReaderSeesThem)
{
    struct Row {
        std::string text;
        std::size_t depth;
    };
    // Tags inside comments, CDATA, processing instructions and quoted values add nothing. Stray
    // closing tags do not push the count below zero, and a tag cut off by the end still counts.
    const std::vector<Row> rows{
        {"", 0},
        {"plain text", 0},
        {"<a/>", 1},
        {"<a><b/></a>", 2},
        {"<a><b></b><c><d/></c></a>", 3},
        {"<a x=\"/\"><b y='>'><c/></b></a>", 3},
        {"<a><!-- <b><c><d> --></a>", 1},
        {"<a><![CDATA[<b><c><d>]]></a>", 1},
        {"<?xml version=\"1.0\"?><?pi <b><c> ?><a/>", 1},
        {"<!DOCTYPE a [<!ENTITY e \"<b><c>\"> <!-- ]>--><a><b/></a>", 2},
        {"<!DOCTYPEa [> <a><b><c/></b></a>", 3},
        {"<!x [> <a><b/></a> ]>", 2},
        {"</a></a></a><b><c/></b>", 2},
        {"<a><b>text > more</b></a>", 2},
        {"<a", 1},
        {"<a><b x=\"unterminated", 2},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(prax::detail::xmlNestingDepth(row.text), row.depth) << row.text;
    }
}

}  // namespace
