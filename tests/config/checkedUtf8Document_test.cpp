// SPDX-License-Identifier: MIT
// Documents built to slip past a hand-made scanner reach the recursive reader only when they
// are well-formed, shallow enough and free of an internal DTD subset; what is unusual but
// safe reaches it as UTF-8, with the characters the document holds.
#include "config/checkedUtf8Document.hpp"
#include "config/processResponse.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/xml_parser.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace {

using prax::detail::checkedUtf8Document;
using prax::detail::maxConfigurationBytes;
using prax::detail::maxConfigurationDepth;
using prax::detail::RefusedXmlDocument;
using prax::detail::XmlDocumentBounds;

// Runs checkedUtf8Document over two tables of hand-built documents. The first pairs each text with
// a part of the expected refusal, or with nothing if it must pass, and feeds what passes to the
// property tree reader. The second pairs each text with the exact bytes that must come out. Small
// helpers build the repeated, nested and UTF-16 texts that would be unwieldy as plain literals.
std::string repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t n = 0; n < times; ++n) {
        text += piece;
    }
    return text;
}

std::string nested(std::size_t levels)
{
    // For 2 levels this gives two start tags, then two end tags. The result is well-formed at any
    // count above zero, so depth is the one thing left to refuse.
    return repeated("<b>", levels) + repeated("</b>", levels);
}

// ASCII text as UTF-16 code units, little or big end first.
std::string utf16(const std::string& ascii, bool littleEndian)
{
    std::string units;
    for (const char c : ascii) {
        // Braces make a string of exactly these two characters; parentheses would pick the
        // constructor that takes a count and a fill character. The letter a (0x61) becomes 61 00
        // little end first and 00 61 big end first.
        units += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return units;
}

// Refusals are matched by their text, so a document turned away for the wrong reason fails as
// well.
TEST(CheckedUtf8Document, RefusesWhatTheReaderMustNotSee)
{
    struct Row {
        const char* name;
        std::string text;
        std::string refusal;  // empty: accepted; otherwise a part of the reason
        // Rows that leave this out get the real limits. The size rows pass 15 bytes and 4 levels
        // to reach the byte limit with a short text: three bytes of start tag, eight digits and
        // four bytes of end tag make 15, and a ninth digit makes 16.
        XmlDocumentBounds bounds{maxConfigurationBytes, maxConfigurationDepth};
    };
    // 300,000 start tags of three bytes each, 900,000 bytes in all. The rows built on it expect a
    // refusal for markup or depth, not for size.
    const std::string deep = repeated("<b>", 300000);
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
         "internal DTD subset"},
        {"entity expansion", "<!DOCTYPE a [<!ENTITY x \"xxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;\">]><a>&y;</a>",
         "internal DTD subset"},
        {"an empty internal subset", "<!DOCTYPE a []><a/>", "internal DTD subset"},
        {"an internal subset beside an external id", "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY e \"x\">]><a>&e;</a>",
         "internal DTD subset"},
        {"a parameter entity fetching the external subset",
         "<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://127.0.0.1:9/x.dtd\"> %p;]><a/>", "internal DTD subset"},
        {"end tags inside a comment", "<r><!--" + repeated("</b>", 100) + "-->" + deep, "nested deeper"},
        {"end tags inside CDATA", "<r><![CDATA[" + repeated("</b>", 100) + "]]>" + deep, "nested deeper"},
        {"end tags inside a processing instruction", "<r><?pi " + repeated("</b>", 100) + "?>" + deep, "nested deeper"},
        {"a stray end tag first", "</a></a><a>" + deep, "not well-formed"},
        {"mismatched end tag", "<a></b>", "mismatched tag"},
        {"two document elements", "<a/><b/>", "junk after document element"},
        {"an unclosed element", "<settings><key name=\"k\" type=\"int32\"><value>1</value></key>", "no element found"},
        {"a cut tag", "<a", "unclosed token"},
        {"plain text", "not xml", "syntax error"},
        {"text before the declaration", "x<?xml version=\"1.0\"?><a/>", "not well-formed"},
        {"a bare ampersand", "<a>&</a>", "not well-formed"},
        {"an unknown entity", "<a>&e;</a>", "undefined entity"},
        {"a NUL character reference", "<a>&#0;</a>", "reference to invalid character number"},
        {"a raw control character", std::string("<a>\x01</a>"), "not well-formed"},
        {"invalid UTF-8", "<a>\xff</a>", "not well-formed"},
        {"U+FFFF", "<a>\xef\xbf\xbf</a>", "not well-formed"},
        {"a byte US-ASCII has not", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>\xe9</a>", "not well-formed"},
        {"Latin-1 bytes under another name", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>caf\xe9</a>",
         "not well-formed (invalid token) at line 1, column 52"},
        {"Latin-1 bytes, then a mismatched tag", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe9</b>",
         "mismatched tag"},
        {"UTF-8 under a Latin-1 declaration, too deep",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + nested(maxConfigurationDepth + 1) + "\xc3\xa9",
         "nested deeper than 64 levels"},
        {"UTF-16 with a lead surrogate before a letter",
         "\xff\xfe" + utf16("<a>", true) + std::string("\x00\xd8\x41\x00", 4) + utf16("</a>", true),
         "not well-formed XML: not well-formed (invalid token) at line 1, column 4"},
        {"UTF-16 with a lead surrogate last, on the second line", utf16("<a>\n", false) + std::string("\xd8\x00", 2),
         "not well-formed (invalid token) at line 2, column 1"},
        {"UTF-16 with a lead surrogate before a lead surrogate",
         utf16("<a>", true) + std::string("\x00\xd8\x00\xd8\x00\xdc", 6) + utf16("</a>", true),
         "not well-formed (invalid token) at line 1, column 4"},
        {"UTF-16 with a trail surrogate alone", utf16("<a>", true) + std::string("\x00\xdc", 2) + utf16("</a>", true),
         "not well-formed (invalid token)"},
        {"at the size bound", "<a>12345678</a>", "", {15, 4}},
        {"one byte larger", "<a>123456789</a>", "larger than 15 bytes", {15, 4}},
        {"blank lines, then an error", "\n\n\n<a></b>", "mismatched tag at line 4, column 6"},
    };
    for (const Row& row : rows) {
        try {
            const std::string utf8 = checkedUtf8Document(row.text, row.bounds);
            EXPECT_TRUE(row.refusal.empty()) << row.name << ": accepted";
            // What passes, the reader reads.
            std::istringstream in(utf8);
            boost::property_tree::ptree tree;
            EXPECT_NO_THROW(boost::property_tree::read_xml(in, tree)) << row.name;
        } catch (const RefusedXmlDocument& refused) {
            const std::string reason = refused.what();
            // An empty refusal is found in any string, so without this the last check would pass
            // for a document that should have been accepted. ASSERT returns from the test, leaving
            // later rows unchecked.
            ASSERT_FALSE(row.refusal.empty()) << row.name << ": " << reason;
            // Searching backwards from position 0 can only match at the start, which makes this a
            // starts-with test.
            EXPECT_EQ(reason.rfind("configuration document refused: ", 0), 0u) << row.name << ": " << reason;
            EXPECT_NE(reason.find(row.refusal), std::string::npos) << row.name << ": " << reason;
        }
    }
}

// UTF-8 bytes reach the reader as they came, under whatever declaration; only a text that is
// no UTF-8 at all is re-encoded, under a declaration that names UTF-8. Markup, references and
// line ends stay as written; blanks and a byte order mark before the declaration, and a
// document type declaration, stay out.
TEST(CheckedUtf8Document, HandsOverUtf8AsItCameAndReEncodesTheRest)
{
    const XmlDocumentBounds bounds{maxConfigurationBytes, maxConfigurationDepth};
    const std::string utf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // The literal is split because a hex escape takes all the hex digits that follow: unsplit, 9f
    // and the letter e would be read as one escape, 9fe.
    const std::string grusse = "<a b='\xc3\xbc'>Gr\xc3\xbc\xc3\x9f"
                               "e</a>";
    // Writes double quotes. The rows with single quotes show the difference: re-encoded text gets
    // a new, double-quoted declaration, while text that was already UTF-8 keeps its own.
    const auto declared = [](const std::string& encoding) {
        return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>";
    };
    struct Row {
        std::string name;
        std::string text;
        std::string utf8;
    };
    // Taking out a document type leaves the line feeds on both sides, so two remain in a row. Its
    // end is the bracket outside the quotes, as the row with tags in the id shows. Re-encoded text
    // without a declaration gets none: the surrogate pair row starts at its element. That pair,
    // D800 DC41, is 0x10000 + 0x41 = U+10041, or F0 90 81 81 in UTF-8. Latin-1 bytes map to the
    // code point of the same number, so FF becomes U+00FF, written C3 BF.
    std::vector<Row> rows{
        {"a line feed before the declaration", "\n<?xml version=\"1.0\"?>\n<a>x</a>",
         "<?xml version=\"1.0\"?>\n<a>x</a>"},
        {"blanks before the declaration", " \t\r\n" + utf8Declaration + "<a/>", utf8Declaration + "<a/>"},
        {"a byte order mark and a blank line", "\xef\xbb\xbf\r\n<?xml version=\"1.0\"?><a>\xc3\xa9</a>",
         "<?xml version=\"1.0\"?><a>\xc3\xa9</a>"},
        {"a document type with a system id",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE settings SYSTEM \"prax-settings.dtd\">\n<settings/>",
         "<?xml version=\"1.0\"?>\n\n<settings/>"},
        {"a document type with a public id", "<!DOCTYPE a PUBLIC \"-//Kavlor//Settings//EN\" \"a.dtd\"><a/>", "<a/>"},
        {"a document type whose id holds tags", "<!DOCTYPE a SYSTEM \"><b><b><b>\"><a/>", "<a/>"},
        {"a bare document type", "<!DOCTYPE a><a/>", "<a/>"},
        {"UTF-8 without a declaration", grusse, grusse},
        {"Latin-1 under its declaration", declared("ISO-8859-1") + "<a b='\xe9'>caf\xe9 \xff</a>",
         utf8Declaration + "<a b='\xc3\xa9'>caf\xc3\xa9 \xc3\xbf</a>"},
        {"Latin-1 under an alias, standalone", "<?xml version='1.0' encoding='latin1' standalone='no'?><a>\xfc</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><a>\xc3\xbc</a>"},
        {"US-ASCII with a character reference",
         "<?xml version='1.0' encoding='US-ASCII' standalone='yes'?><a>&#233;</a>",
         "<?xml version='1.0' encoding='US-ASCII' standalone='yes'?><a>&#233;</a>"},
        {"UTF-16, little end first, with a mark",
         "\xff\xfe" + utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>caf", true) + "\xe9" + std::string(1, '\0') +
             "\xac\x20" + utf16("</a>", true),
         utf8Declaration + "<a>caf\xc3\xa9\xe2\x82\xac</a>"},
        {"UTF-16, big end first, with a mark",
         "\xfe\xff" + utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>caf", false) + std::string(1, '\0') +
             "\xe9" + utf16("</a>", false),
         utf8Declaration + "<a>caf\xc3\xa9</a>"},
        {"UTF-16 without a mark, after a blank line", utf16("\n<?xml version=\"1.0\"?><a>x</a>", true),
         utf8Declaration + "<a>x</a>"},
        {"UTF-16 under a single-byte declaration", "\xff\xfe" + utf16(declared("ISO-8859-1") + "<a>x</a>", true),
         utf8Declaration + "<a>x</a>"},
        {"UTF-16 with a surrogate pair", utf16("<a>", true) + std::string("\x00\xd8\x41\xdc", 4) + utf16("</a>", true),
         "<a>\xf0\x90\x81\x81</a>"},
        {"references, CDATA, comments and line ends",
         "<a x='1&amp;2'>&lt;&#x41;<![CDATA[<b>]]><!-- c --><?pi z?>\r\n</a>",
         "<a x='1&amp;2'>&lt;&#x41;<![CDATA[<b>]]><!-- c --><?pi z?>\r\n</a>"},
    };
    // UTF-8 bytes are UTF-8 whatever the declaration names, Latin-1 and UTF-16 included.
    for (const char* encoding : {"UTF-8", "utf8", "windows-1252", "latin1", "Shift_JIS", "ISO-8859-1", "US-ASCII",
                                 "UTF-16", "no-such-encoding"}) {
        // Input and expected output are the same, old declaration included. Read as Latin-1, each
        // two-byte letter would turn into two characters and the comparison would fail.
        rows.push_back(
            {std::string("UTF-8 under ") + encoding, declared(encoding) + grusse, declared(encoding) + grusse});
    }
    for (const Row& row : rows) {
        try {
            EXPECT_EQ(checkedUtf8Document(row.text, bounds), row.utf8) << row.name;
        } catch (const RefusedXmlDocument& refused) {
            // Caught inside the loop, so a refusal is reported under the row's name and the
            // remaining rows still run.
            ADD_FAILURE() << row.name << ": " << refused.what();
        }
    }
}

}  // namespace
