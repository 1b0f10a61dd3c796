// SPDX-License-Identifier: MIT
#include "shared/xml/requireBoundedXml.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using prax::util::RefusedXml;
using prax::util::XmlBounds;

constexpr XmlBounds tenLevels{std::size_t{64} << 20, 10};

void requireBoundedXml(const std::string& text, const XmlBounds& bounds = tenLevels)
{
    prax::util::requireBoundedXml(text, bounds);
}

std::string nested(const std::string& open, std::size_t levels)
{
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) {
        text += open;
    }
    return text;
}

TEST(RequireBoundedXml, PassesWellFormedDocumentsWithinTheDepth)
{
    const std::vector<std::string> accepted{
        // No element at all: the reader gives an empty tree, which its caller judges.
        "",
        "<!-- only a comment -->",
        "<a/>",
        "<?xml version='1.0' encoding='utf-8'?><a><b/><c><d></d></c></a>",
        "<a><!-- <b><c><d> --></a>",
        "<a><![CDATA[<b><c></b>]]></a>",
        "<a title='&lt;b>' other=\"/>\"><b/></a>",
        "<a>&amp;&#13;&#x10FFFF;\xc3\xa9</a>",
        // The declared encoding does not change how the bytes are read.
        "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xc3\xa9</a>",
        "<a>" + nested("<b>", 9) + nested("</b>", 9) + "</a>",
    };
    for (const std::string& text : accepted) {
        EXPECT_NO_THROW(requireBoundedXml(text)) << text;
    }
}

// Each of these slipped past a scanner that only counted tags, or is what Boost's reader
// takes without a word.
TEST(RequireBoundedXml, RefusesWhatIsNotWellFormedBoundedAndFreeOfDocumentTypes)
{
    const std::vector<std::pair<std::string, std::string>> refused{
        {"plain text", "syntax error"},
        {"<a", "unclosed token"},
        {"<a></b>", "mismatched tag"},
        {"<a/><b/>", "junk after document element"},
        {"<a>&</a>", "not well-formed"},
        {"<a>&unknown;</a>", "undefined entity"},
        {"<a>&#0;</a>", "reference to invalid character number"},
        {"<a>\x01</a>", "not well-formed"},
        {"<a>\xef\xbf\xbe</a>", "not well-formed"},
        {"<a>\xc3</a>", "not well-formed"},
        {"<a>\xff</a>", "not well-formed"},
        {"<!DOCTYPE a><a/>", "document type declaration"},
        {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", "document type declaration"},
        {"<!DOCTYPE a [<!-- </a></a> -->]><a/>", "document type declaration"},
        {"<a'>" + nested("<b>", 20), "not well-formed"},
        {"<a title='<b>'>" + nested("<b>", 20), "not well-formed"},
        {"<a>" + nested("<b>", 10) + nested("</b>", 10) + "</a>", "deeper than 10 levels"},
        {"<a><!-- -->" + nested("<b x='\"'>", 10), "deeper than 10 levels"},
        {"<a><![CDATA[ ]]>" + nested("<b>", 10), "deeper than 10 levels"},
    };
    for (const auto& [text, reason] : refused) {
        try {
            requireBoundedXml(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const RefusedXml& error) {
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << text << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find("(line "), std::string::npos) << error.what();
        }
    }
}

// Expat takes its input in slices; a document larger than one slice is checked whole.
TEST(RequireBoundedXml, ChecksADocumentLargerThanOneSliceToTheEnd)
{
    const std::string body(3u << 20, 'x');
    EXPECT_NO_THROW(requireBoundedXml("<a>" + body + "</a>", {std::size_t{64} << 20, 2}));
    EXPECT_THROW(requireBoundedXml("<a>" + body + "</a><b/>", {std::size_t{64} << 20, 2}), RefusedXml);
    EXPECT_THROW(requireBoundedXml("<a>" + body + "<b><c/></b></a>", {std::size_t{64} << 20, 2}), RefusedXml);
}

}  // namespace
