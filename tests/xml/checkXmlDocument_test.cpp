// SPDX-License-Identifier: MIT
#include "shared/xml/checkXmlDocument.hpp"

#include <gtest/gtest.h>

#include <string>

namespace prax::util {
namespace {

// The bounds each caller states: bytes before anything is read, and a document type declaration
// passed only where the caller leaves it out of what it hands on, and never with an internal subset.
TEST(CheckXmlDocument, HoldsTheTextToTheBoundsItIsGiven)
{
    using Outcome = XmlCheck::Outcome;
    struct Row {
        const char* name;
        std::string text;
        XmlBounds bounds;
        Outcome outcome;
        std::string why;
    };
    const Row rows[] = {
        {"at the byte bound", "<a/>", {4, 1}, Outcome::wellFormed, ""},
        {"one byte over", "<a/> ", {4, 1}, Outcome::refused, "larger than 4 bytes"},
        {"at the depth bound", "<a><b/></a>", {100, 2}, Outcome::wellFormed, ""},
        {"one level deeper", "<a><b/></a>", {100, 1}, Outcome::refused, "nested deeper than 1 levels"},
        {"an external document type, refused",
         "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
         {100, 1},
         Outcome::refused,
         "it has a document type declaration"},
        {"an external document type, allowed",
         "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
         {100, 1, true},
         Outcome::wellFormed,
         ""},
        {"an internal subset, never allowed",
         "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
         {100, 1, true},
         Outcome::refused,
         "it has an internal DTD subset"},
        {"comments only", "<!-- -->", {100, 1}, Outcome::noElement, ""},
        {"two documents", "<a/><b/>", {100, 1}, Outcome::notWellFormed, "junk after document element"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const XmlCheck check = checkXmlDocument({row.text}, row.bounds);
        EXPECT_EQ(check.outcome, row.outcome);
        EXPECT_EQ(check.why, row.why);
    }
}

// What the system's reader is handed: the document as written, less its document type, with a
// declaration naming UTF-8 once read in another encoding; lines count the blanks left unread.
TEST(CheckXmlDocument, KeepsTheDocumentAsReadInUtf8)
{
    const std::string latin1 =
        "\n\n<?xml version=\"1.0\" encoding=\"latin1\"?><!DOCTYPE a SYSTEM \"x>y\"><a b='\xe9'>&amp;</a>";
    const XmlCheck read = checkXmlDocument({latin1, "ISO-8859-1", 0, 2, true}, {100, 1, true});
    EXPECT_EQ(read.outcome, XmlCheck::Outcome::wellFormed);
    EXPECT_EQ(read.declaredEncoding, "latin1");
    EXPECT_EQ(read.document, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a b='\xc3\xa9'>&amp;</a>");

    const XmlCheck broken = checkXmlDocument({"\n\n<a>\n</b>", "UTF-8", 0, 2, true}, {100, 1});
    EXPECT_EQ(broken.outcome, XmlCheck::Outcome::notWellFormed);
    EXPECT_EQ(broken.line, 4u);
    EXPECT_EQ(broken.column, 3u);
    EXPECT_TRUE(broken.document.empty());
}

}  // namespace
}  // namespace prax::util
