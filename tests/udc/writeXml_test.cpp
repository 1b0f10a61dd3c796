// SPDX-License-Identifier: MIT
#include "udc/writeXml.hpp"

#include "fuzz/expatAccepts.hpp"

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using boost::property_tree::ptree;

// Compares writeXml with Boost's own writer byte for byte over a set of small documents, and
// checks by hand-written expectations where it goes its own way: line breaks and tabs in values,
// and characters XML cannot carry. The builder functions each return a fresh tree for one group of
// shapes, and a parameterised test runs them through both writers. The later tests also read the
// result back, since the text has to give the same values again after parsing.
std::string boostXml(const ptree& document)
{
    std::ostringstream out;
    boost::property_tree::write_xml(out, document,
                                    boost::property_tree::xml_writer_settings<std::string>(' ', 4, "utf-8"));
    return out.str();
}

// The tree is built by a function when the test runs. The name becomes the end of the test's name,
// so it must be unique and made of letters, digits or underscores.
struct DocumentCase {
    const char* name;
    std::function<ptree()> build;
};

ptree nested()
{
    ptree document;
    auto& root = document.add("root", "");
    root.add("text", "plain");
    root.add("empty", "");
    auto& withAttributes = root.add("withAttributes", "value");
    withAttributes.put("<xmlattr>.a", "1");
    withAttributes.put("<xmlattr>.b", "");
    root.add("attributesOnly", "").put("<xmlattr>.name", "n");
    auto& deep = root.add("level1", "").add("level2", "").add("level3", "");
    deep.put("<xmlattr>.x", "y");
    deep.add("leaf", "z");
    // add appends even when the name is taken, so root has two text children; put would have
    // overwritten the first.
    root.add("text", "second of the same name");
    return document;
}

ptree mixedContent()
{
    ptree document;
    auto& root = document.add("root", "data");
    root.add("child", "c");
    // A child named <xmltext> is a piece of text between elements, in addition to the element's
    // own data. The second root below has its text only in such a piece.
    root.add("<xmltext>", "tail");
    document.add("root2", "").add("<xmltext>", "only text pieces");
    return document;
}

ptree comments()
{
    ptree document;
    document.add("<xmlcomment>", " before the root ");
    auto& root = document.add("root", "");
    // Comment text is written raw, so the "&" and the brackets must come out unescaped here,
    // unlike in element text.
    root.add("<xmlcomment>", "inside & <unescaped>");
    root.add("child", "");
    root.add("onlyComment", "").add("<xmlcomment>", "c");
    return document;
}

ptree markup()
{
    ptree document;
    auto& root = document.add("root", "");
    root.add("all", "<a href=\"x\">Tom & Jerry's</a>");
    root.add("attribute", "").put("<xmlattr>.v", "\"q\" & 'a' <b>");
    // Boost writes the first space of a text made only of spaces as a character reference, so that
    // a parser does not drop it as layout. The text with an x between its spaces is written
    // unchanged.
    root.add("oneSpace", " ");
    root.add("spaces", "    ");
    root.add("spacesAround", "  x  ");
    root.add("spaceAttribute", "").put("<xmlattr>.v", "   ");
    root.add("utf8", "K\xc3\xa4se \xe2\x82\xac");
    return document;
}

// Every character XML 1.0 allows, at the edges of its ranges, is written as it is.
ptree allowedCharacters()
{
    ptree document;
    auto& root = document.add("root", "");
    // Space, tilde and 0x7F: the last is a control character, yet XML 1.0 allows it.
    root.add("ascii", std::string("\x20~\x7f"));
    root.add("c1Control", "\xc2\x80\xc2\x85\xc2\x9f");
    // U+D7FF, the last character before the surrogates; the next line has U+E000, the first after
    // them. U+FFFD then stands just below the two excluded values U+FFFE and U+FFFF.
    root.add("belowSurrogates", "\xed\x9f\xbf");
    root.add("privateUse", "\xee\x80\x80");
    root.add("replacementCharacter", "\xef\xbf\xbd");
    // U+10000 is the lowest character needing four bytes and U+10FFFF the highest there is;
    // U+1F600 lies in between.
    root.add("fourBytes", "\xf0\x90\x80\x80 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf");
    root.add("attribute", "").put("<xmlattr>.v", "\xf4\x8f\xbf\xbf\xc2\x85");
    return document;
}

ptree oddShapes()
{
    ptree document;
    // An attribute node without attributes: the element has a child in the tree but nothing to
    // show for it in the text.
    document.add("emptyAttributeNode", "").add("<xmlattr>", "");
    document.add("secondRoot", "2");
    auto& attributeWithChild = document.add("attributeWithChild", "");
    attributeWithChild.put("<xmlattr>.a", "outer");
    // Puts a node below the attribute itself. XML has no place for it, so only the value "outer"
    // is expected to matter.
    attributeWithChild.put("<xmlattr>.a.inner", "ignored");
    return document;
}

class WriteXmlAgainstBoost : public testing::TestWithParam<DocumentCase> {};

TEST_P(WriteXmlAgainstBoost, GivesTheSameBytes)
{
    // Both writers get the same tree, so a difference can only come from the writing.
    const ptree document = GetParam().build();
    EXPECT_EQ(prax::detail::writeXml(document), boostXml(document));
}

// Texts with tabs, line feeds, carriage returns or forbidden characters are left to the tests
// below, which state the expected output themselves.
INSTANTIATE_TEST_SUITE_P(DocumentsOfTextsBoostWritesReadably, WriteXmlAgainstBoost,
                         testing::Values(DocumentCase{"empty", [] { return ptree(); }},
                                         DocumentCase{"emptyRoot",
                                                      [] {
                                                          ptree d;
                                                          d.add("root", "");
                                                          return d;
                                                      }},
                                         DocumentCase{"rootText",
                                                      [] {
                                                          ptree d;
                                                          d.add("root", "text");
                                                          return d;
                                                      }},
                                         DocumentCase{"documentData",
                                                      [] {
                                                          ptree d("loose");
                                                          d.add("root", "r");
                                                          return d;
                                                      }},
                                         DocumentCase{"nested", nested}, DocumentCase{"mixedContent", mixedContent},
                                         DocumentCase{"comments", comments}, DocumentCase{"markup", markup},
                                         DocumentCase{"allowedCharacters", allowedCharacters},
                                         DocumentCase{"oddShapes", oddShapes}),
                         [](const testing::TestParamInfo<DocumentCase>& info) { return std::string(info.param.name); });

TEST(WriteXml, EscapesTabLineFeedAndCarriageReturnInTextAndAttributes)
{
    ptree document;
    auto& root = document.add("root", "");
    root.add("text", "a\tb\nc\rd");
    root.add("tabOnly", "\t");
    root.add("lineFeedOnly", "\n");
    root.add("carriageReturnOnly", "\r");
    root.add("spacesAndLineFeed", "  \n  ");
    // In an attribute a parser turns a raw tab or line break into a space, and it reads a raw
    // carriage return in text as a line feed. As references they survive: the value becomes
    // x&#10;y&#9;z&#13;&#10;.
    root.add("attribute", "").put("<xmlattr>.v", "x\ny\tz\r\n");
    EXPECT_EQ(prax::detail::writeXml(document), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                                "<root>\n"
                                                "    <text>a&#9;b&#10;c&#13;d</text>\n"
                                                "    <tabOnly>&#9;</tabOnly>\n"
                                                "    <lineFeedOnly>&#10;</lineFeedOnly>\n"
                                                "    <carriageReturnOnly>&#13;</carriageReturnOnly>\n"
                                                "    <spacesAndLineFeed>  &#10;  </spacesAndLineFeed>\n"
                                                "    <attribute v=\"x&#10;y&#9;z&#13;&#10;\"/>\n"
                                                "</root>\n");
}

// What XML 1.0 cannot carry becomes U+FFFD: one per control character or non-character,
// one per byte that begins no valid UTF-8 sequence, and a valid character right after a
// broken one is kept.
TEST(WriteXml, ReplacesWhatXmlCannotCarryAndStaysReadableByAStrictParser)
{
    const std::string r = "\xef\xbf\xbd";
    // The first text needs its length of 3, or it would end at the zero byte. In the sixth the
    // literal is split, since "A" would otherwise be read as part of the hex escape. The cut-off
    // "\xe2\x82" costs two replacements, one a byte, as do the overlong "\xc0\xaf", the surrogate
    // "\xed\xa0\x80" with three and "\xf4\x90\x80\x80", which would be U+110000, with four.
    const std::vector<std::pair<std::string, std::string>> cases{
        {std::string("a\0b", 3), "a" + r + "b"},
        {"\x01\x08\x0b\x0c\x0e\x1f", r + r + r + r + r + r},
        {"\x1b[31mred\x1b[0m", r + "[31mred" + r + "[0m"},
        {"\xef\xbf\xbe|\xef\xbf\xbf", r + "|" + r},
        {"end\xc3", "end" + r},
        {"\xc3"
         "A\xc3\xa4",
         r + "A\xc3\xa4"},
        {"\xe2\x82|", r + r + "|"},
        {"\xc0\xaf", r + r},
        {"\xe0\x80\xaf", r + r + r},
        {"\xed\xa0\x80", r + r + r},
        {"\xf4\x90\x80\x80", r + r + r + r},
        {"\x80\xbf\xfe\xff", r + r + r + r},
        {"<\x02&\r>", "<" + r + "&\r>"},
    };
    for (const auto& [text, expected] : cases) {
        ptree document;
        auto& root = document.add("root", text);
        // The same text goes in as data and as an attribute, so one pass checks both places.
        root.put("<xmlattr>.v", text);
        const std::string written = prax::detail::writeXml(document);
        // Boost's reader accepts more than the standard does, so reading back with it would not
        // prove the text well-formed.
        EXPECT_TRUE(krprax::fuzz::expatAccepts(written)) << written;

        std::istringstream stream(written);
        ptree read;
        boost::property_tree::read_xml(stream, read);
        EXPECT_EQ(read.get<std::string>("root"), expected) << written;
        EXPECT_EQ(read.get<std::string>("root.<xmlattr>.v"), expected) << written;
    }
}

TEST(WriteXml, SerialisedDocumentAsValueStaysOneLineAndReadsBack)
{
    ptree inner;
    // The line feed and the quotes are there to be escaped twice, once by each call of writeXml.
    inner.add("payload.message", "line one\nline <two> & \"three\"");
    const std::string innerText = prax::detail::writeXml(inner);

    ptree outer;
    outer.add("envelope.data", innerText);
    const std::string outerText = prax::detail::writeXml(outer);
    // The message's line feed is &#10; in the inner text and so &amp;#10; in the outer, while the
    // line feeds of the inner layout become a plain &#10;. That keeps the data element on one
    // line.
    EXPECT_EQ(outerText,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<envelope>\n"
              "    <data>&lt;?xml version=&quot;1.0&quot; encoding=&quot;utf-8&quot;?&gt;&#10;&lt;payload&gt;&#10;"
              "    &lt;message&gt;line one&amp;#10;line &amp;lt;two&amp;gt; &amp;amp; &amp;quot;three&amp;quot;"
              "&lt;/message&gt;&#10;&lt;/payload&gt;&#10;</data>\n"
              "</envelope>\n");

    std::istringstream outerStream(outerText);
    ptree outerRead;
    boost::property_tree::read_xml(outerStream, outerRead);
    // One round of parsing must give back the inner document exactly, its last line feed included;
    // only the second round, below, reaches the message itself.
    EXPECT_EQ(outerRead.get<std::string>("envelope.data"), innerText);
    std::istringstream innerStream(innerText);
    ptree innerRead;
    boost::property_tree::read_xml(innerStream, innerRead);
    EXPECT_EQ(innerRead.get<std::string>("payload.message"), "line one\nline <two> & \"three\"");
}

}  // namespace
