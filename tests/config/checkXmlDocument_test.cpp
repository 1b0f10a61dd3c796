// SPDX-License-Identifier: MIT
// Documents built to slip past a hand-made scanner reach the recursive reader only when they
// are well-formed, shallow enough and free of any document type declaration.
#include "config/checkXmlDocument.hpp"
#include "config/processResponse.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace {

using prax::detail::checkXmlDocument;
using prax::detail::maxConfigurationBytes;
using prax::detail::maxConfigurationDepth;
using prax::detail::XmlDocumentBounds;

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t n = 0; n < times; ++n) {
        text += piece;
    }
    return text;
}

// Opens and closes the given number of elements, each inside the one before, so nested(3) is three
// levels deep and well-formed.
std::string nested(std::size_t levels)
{
    return repeated("<b>", levels) + repeated("</b>", levels);
}

TEST(CheckXmlDocument, RefusesWhatTheReaderMustNotSee)
{
    // A row without bounds of its own gets the configuration limits. The last two rows set 15
    // bytes and depth 4: the tags take 3 + 4 bytes, so eight digits make exactly 15 and pass, and
    // nine make 16 and are refused.
    struct Row {
        const char* name;
        std::string text;
        std::string refusal;  // empty: accepted; otherwise a part of the reason
        XmlDocumentBounds bounds{maxConfigurationBytes, maxConfigurationDepth};
    };
    // 300000 start tags of 3 bytes, 900000 bytes in all, none of them closed. Rows ending in this
    // text tell by their reason which check fired: an error ahead of it must win as not
    // well-formed, and otherwise the depth bound must stop the parse long before the missing end
    // tags matter.
    const std::string deep = repeated("<b>", 300000);
    // End tags inside a comment, CDATA or a processing instruction are plain text. A count that
    // took them for markup would be off by 100, so these rows must still be refused for depth.
    const std::vector<Row> rows{
        {"empty", "", ""},
        {"white space only", " \r\n\t ", ""},
        {"a comment only", "<?xml version=\"1.0\"?><!-- nothing -->", ""},
        {"a plain document", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a x=\"/\"><b y='>'><c/></b></a>", ""},
        {"at the depth bound", nested(maxConfigurationDepth), ""},
        {"one level deeper", nested(maxConfigurationDepth + 1), "nested deeper than 64 levels"},
        {"a quote in a name, then deep", "<a'>" + deep, "not well-formed"},
        {"an unclosed attribute value, then deep", "<a x='>" + deep, "not well-formed"},
        {"end tags inside a DOCTYPE", "<!DOCTYPE a [<!ENTITY e \"" + repeated("</b>", 100) + "\">]><a>" + deep,
         "document type"},
        {"a bare DOCTYPE", "<!DOCTYPE a><a/>", "document type"},
        {"entity expansion", "<!DOCTYPE a [<!ENTITY x \"xxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;\">]><a>&y;</a>",
         "document type"},
        {"end tags inside a comment", "<r><!--" + repeated("</b>", 100) + "-->" + deep, "nested deeper"},
        {"end tags inside CDATA", "<r><![CDATA[" + repeated("</b>", 100) + "]]>" + deep, "nested deeper"},
        {"end tags inside a processing instruction", "<r><?pi " + repeated("</b>", 100) + "?>" + deep, "nested deeper"},
        {"a stray end tag first", "</a></a><a>" + deep, "not well-formed"},
        {"mismatched end tag", "<a></b>", "mismatched tag"},
        {"two document elements", "<a/><b/>", "junk after document element"},
        {"an unclosed element", "<settings><key name=\"k\" type=\"int32\"><value>1</value></key>", "no element found"},
        {"a cut tag", "<a", "unclosed token"},
        {"plain text", "not xml", "syntax error"},
        {"a bare ampersand", "<a>&</a>", "not well-formed"},
        {"an unknown entity", "<a>&e;</a>", "undefined entity"},
        {"a NUL character reference", "<a>&#0;</a>", "reference to invalid character number"},
        {"a raw control character", std::string("<a>\x01</a>"), "not well-formed"},
        {"invalid UTF-8", "<a>\xff</a>", "not well-formed"},
        {"U+FFFF", "<a>\xef\xbf\xbf</a>", "not well-formed"},
        {"Latin-1 bytes under a Latin-1 declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe9</a>",
         "not well-formed"},
        {"at the size bound", "<a>12345678</a>", "", {15, 4}},
        {"one byte larger", "<a>123456789</a>", "larger than 15 bytes", {15, 4}},
    };
    for (const Row& row : rows) {
        const auto refusal = checkXmlDocument(row.text, row.bounds);
        if (row.refusal.empty()) {
            // A refusal of a good row prints its reason, and the loop goes on to the next row.
            EXPECT_FALSE(refusal) << row.name << ": " << refusal.value_or("");
            // What passes, the reader reads.
            std::istringstream in(row.text);
            boost::property_tree::ptree tree;
            // Ties the check to its purpose: a document it lets through must not make the property
            // tree reader throw, even one with no element at all.
            EXPECT_NO_THROW(boost::property_tree::read_xml(in, tree)) << row.name;
        } else {
            // Must stop the test on failure, because the next line dereferences the refusal.
            ASSERT_TRUE(refusal) << row.name;
            // Looks for a part of the reason, so a row need not repeat details such as a position.
            EXPECT_NE(refusal->find(row.refusal), std::string::npos) << row.name << ": " << *refusal;
        }
    }
}

}  // namespace
