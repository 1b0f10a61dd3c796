// SPDX-License-Identifier: MIT
// Walking a configuration document: paths, failures that end the walk, what is logged, the
// bounds on what is parsed at all, and which answers are read.
#include "ConfigFixture.hpp"

#include "config/PRAXConfigService.hpp"
#include "config/applyConfiguration.hpp"
#include "config/applyKey.hpp"

#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <gmock/gmock.h>

#include <cstdint>
#include <stdexcept>
#include <unordered_map>

namespace krprax::test {
namespace {

using testing::ElementsAre;

// The arguments are pasted in unescaped. A caller can pass another type, as the "Int32" row does
// to get a type name that is not known.
std::string int32Key(const std::string& name, const std::string& value, const std::string& type = "int32")
{
    return "<key name=\"" + name + "\" type=\"" + type + "\"><value>" + value + "</value></key>";
}

// "p.p.p..." with `parts` parts.
std::string repeatedPath(std::size_t parts)
{
    std::string path = "p";
    for (std::size_t n = 1; n < parts; ++n) {
        path += ".p";
    }
    return path;
}

// Builds the tree that the XML reader would produce for a string list, with attributes under
// "<xmlattr>". This allows values that could not be sent as XML text.
boost::property_tree::ptree stringKey(const std::string& name, const std::vector<std::string>& values)
{
    boost::property_tree::ptree key;
    key.put("<xmlattr>.name", name);
    key.put("<xmlattr>.type", "string");
    key.put("<xmlattr>.isList", "true");
    for (const std::string& value : values) {
        // add appends another "value" child each time; put would overwrite the first one and leave
        // a list of a single item.
        key.add("value", value);
    }
    return key;
}

// Tests enter the walk in three ways. respond lets exceptions out, updateWith runs the service,
// which catches and logs them, and one test hands a ready tree to applyConfiguration.
class ConfigDocument : public ConfigFixture {
protected:
    // Runs a whole update whose answer is the document, as the worker does.
    void updateWith(int status, const std::string& body)
    {
        client->status = status;
        client->body = body;
        PRAXConfigService(client).updatePRAXConfig();
    }

    // A missing node gives -1, a number that no test here expects, so a wrong path shows as a
    // failed comparison instead of a null dereference.
    static std::int32_t int32At(const std::vector<std::string>& nodeParts, const std::string& key)
    {
        const auto node = root()->getNode(nodeParts);
        return node ? node->get<std::int32_t>(key, "") : -1;
    }

    std::shared_ptr<RecordingConfigClient> client = std::make_shared<RecordingConfigClient>();
};

TEST_F(ConfigDocument, NamedGroupsMakeTheDottedPath)
{
    // The outermost unnamed group adds nothing to the path, so "top" lands at the root. Deeper
    // down, a group without a name and one with an empty name each add an empty part: "k" is found
    // under kavlor, a, "", b. A dot in a key name splits it too, so "x.y" inside kavlor becomes
    // key y in node kavlor.x.
    respond(200, "<settings>" + int32Key("top", "1") + "<settings name=\"kavlor\"><settings name=\"prax\">" +
                     int32Key("enabled", "2") + "</settings><settings name=\"a\"><settings>" + "<settings name=\"b\">" +
                     int32Key("k", "3") + "</settings></settings><settings name=\"\">" + int32Key("e", "4") +
                     "</settings></settings>" + int32Key("x.y", "5") + "<other>" + int32Key("ignored", "6") +
                     "</other><!-- note -->text" + "</settings></settings>");
    EXPECT_EQ(int32At({}, "top"), 1);
    EXPECT_EQ(int32At({"kavlor", "prax"}, "enabled"), 2);
    EXPECT_EQ(int32At({"kavlor", "a", "", "b"}, "k"), 3);
    EXPECT_EQ(int32At({"kavlor", "a", ""}, "e"), 4);
    EXPECT_EQ(int32At({"kavlor", "x"}, "y"), 5);
    // Keys inside an element that is neither settings nor key are skipped, whether looked up in
    // the enclosing group or under the element's own name.
    EXPECT_TRUE(storedAt({"kavlor"}, "ignored").empty());
    EXPECT_TRUE(storedAt({"kavlor", "other"}, "ignored").empty());
}

TEST_F(ConfigDocument, ABadKeyEndsTheWalkAndKeepsWhatCameBefore)
{
    // The wording of a failed map lookup differs between standard libraries, so the expected text
    // is taken from a real failed at() call instead of being written out.
    const std::string unknownTypeText = [] {
        try {
            (void)std::unordered_map<std::string, int>().at("Int32");
        } catch (const std::out_of_range& lookup) {
            return std::string(lookup.what());
        }
        return std::string();
    }();
    struct Row {
        std::string name;
        std::string badKey;
        std::string loggedCause;
    };
    // Each cause is matched as a piece of the logged line. The last row therefore gives just the
    // start of the conversion message, whose remainder is not compared.
    const std::vector<Row> rows{
        {"type names are case-sensitive", int32Key("bad", "2", "Int32"), unknownTypeText},
        {"no type", "<key name=\"bad\"><value>2</value></key>", "No such node (<xmlattr>.type)"},
        {"no name", "<key type=\"int32\"><value>2</value></key>", "No such node (<xmlattr>.name)"},
        {"scalar without value", "<key name=\"bad\" type=\"int32\"/>", "No such node (value)"},
        {"list item that does not convert", "<key name=\"bad\" type=\"int32\" isList=\"true\"><value>x</value></key>",
         "conversion of data to type"},
    };
    for (const Row& row : rows) {
        krprax::platform::resetSettings();
        capture.clear();
        // The bad key sits between two good ones. Finding "before" shows that nothing is rolled
        // back, and the absence of "after" shows that the walk stopped instead of skipping one
        // key.
        updateWith(200, "<settings name=\"g\">" + int32Key("before", "1") + row.badKey + int32Key("after", "3") +
                            "</settings>");
        EXPECT_EQ(int32At({"g"}, "before"), 1) << row.name;
        EXPECT_TRUE(storedAt({"g"}, "bad").empty()) << row.name;
        EXPECT_TRUE(storedAt({"g"}, "after").empty()) << row.name;
        EXPECT_TRUE(capture.contains("Unexpected exception getting prax config: " + row.loggedCause))
            << row.name << "\n"
            << capture.text();
    }
}

TEST_F(ConfigDocument, LogsEachValueAsItIsWritten)
{
    struct Row {
        std::string key;
        std::vector<std::string> logged;
    };
    // Values are logged as a stream prints them, which is not always what was sent: an int8 of 65
    // appears as the character A, true appears as 1, and floating-point numbers are cut to six
    // significant digits, so 1234567.0 becomes 1.23457e+06. A list logs a heading and one line per
    // item, and an empty list logs just the heading.
    const std::vector<Row> rows{
        {"<key name=\"k\" type=\"int8\"><value>65</value></key>", {"Setting g.k=A"}},
        {"<key name=\"k\" type=\"uint8\"><value>66</value></key>", {"Setting g.k=B"}},
        {"<key name=\"k\" type=\"int64\"><value>-9000000000</value></key>", {"Setting g.k=-9000000000"}},
        {"<key name=\"k\" type=\"double\"><value>3.14159265</value></key>", {"Setting g.k=3.14159"}},
        {"<key name=\"k\" type=\"float\"><value>1234567.0</value></key>", {"Setting g.k=1.23457e+06"}},
        {"<key name=\"k\" type=\"bool\"><value>true</value></key>", {"Setting g.k=1"}},
        {"<key name=\"k\" type=\"string\"><value>gr\xc3\xbc\xc3\x9f</value></key>", {"Setting g.k=gr\xc3\xbc\xc3\x9f"}},
        {"<key name=\"k\" type=\"int32\" isList=\"true\"><value>1</value><value>2</value><value>3</value></key>",
         {"Setting Vector g.k=", "\t ***** 1", "\t ***** 2", "\t ***** 3"}},
        {"<key name=\"k\" type=\"bool\" isList=\"true\"><value>false</value></key>",
         {"Setting Vector g.k=", "\t ***** 0"}},
        {"<key name=\"k\" type=\"uint16\" isList=\"true\"/>", {"Setting Vector g.k="}},
    };
    // The settings are not reset between rows, so g.k is overwritten again and again, often with a
    // value of another type.
    for (const Row& row : rows) {
        capture.clear();
        respond(200, "<settings name=\"g\">" + row.key + "</settings>");
        // The whole sequence is compared, beginning with the status line that precedes the walk,
        // so an extra, missing or reordered message fails the row.
        std::vector<std::string> expected{"Processing response, status = 200"};
        expected.insert(expected.end(), row.logged.begin(), row.logged.end());
        EXPECT_EQ(configMessages(), expected) << row.key;
    }
}

TEST_F(ConfigDocument, DatesAreValidatedWithTraces)
{
    // The month 13 makes the first date invalid. Unlike a number in a list that does not convert,
    // it skips its own key and lets the walk go on to "e".
    respond(200, "<settings><key name=\"d\" type=\"date\"><value>2017-13-01</value></key>"
                 "<key name=\"e\" type=\"date\"><value>2017-09-01</value></key></settings>");
    // ElementsAre fixes the order and the number of messages. The parsed date is traced in Boost's
    // form, 2017-Sep-01 00:00:00, yet the value set for "e" is the text as it was sent.
    EXPECT_THAT(configMessages(),
                ElementsAre("Processing response, status = 200",
                            "*********************************** dateToValidate = 2017-13-01",
                            "*********************************** date = not-a-date-time",
                            "*********************************** valid = 0", "Not setting d: the date is not valid",
                            "*********************************** dateToValidate = 2017-09-01",
                            "*********************************** date = 2017-Sep-01 00:00:00",
                            "*********************************** valid = 1", "Setting e=2017-09-01"));
    EXPECT_TRUE(storedAt({}, "d").empty());
}

TEST_F(ConfigDocument, ReadsOnlyA200Answer)
{
    const std::string document = "<settings>" + int32Key("k", "9") + "</settings>";
    struct Row {
        int status;
        std::string body;
        bool written;
    };
    // An empty body, one of blanks and one with just a comment count as nothing to apply, not as
    // malformed. For the other statuses the body is a valid document, so the status alone must be
    // what keeps "k" from being written.
    const std::vector<Row> rows{
        {200, document, true},  {200, "", false},       {200, " \r\n\t ", false}, {200, "<!-- nothing -->", false},
        {204, document, false}, {304, document, false}, {500, document, false},   {302, document, false},
    };
    for (const Row& row : rows) {
        krprax::platform::resetSettings();
        capture.clear();
        updateWith(row.status, row.body);
        EXPECT_EQ(!storedAt({}, "k").empty(), row.written) << row.status << " '" << row.body << "'";
        EXPECT_TRUE(capture.contains("Processing response, status = " + std::to_string(row.status))) << row.status;
        // An answer that is not read is no error: the status is still logged, but no exception may
        // be reported.
        EXPECT_FALSE(capture.contains("Unexpected exception")) << row.status << " '" << row.body << "'";
    }
}

TEST_F(ConfigDocument, AMalformedBodyIsRefusedAndWritesNothing)
{
    // The reader itself would accept the last two and write "k".
    const std::string key = int32Key("k", "1");
    // The explicit std::string around two of the bodies is needed because a braced list in a
    // range-for must have elements of one type; the others are strings already through the
    // concatenation with key.
    for (const std::string& body : {"<settings>" + key, std::string("not xml"), std::string("<a b=>"),
                                    "<settings>" + key + "</wrong>", "<settings>" + key + "</settings><settings/>"}) {
        krprax::platform::resetSettings();
        capture.clear();
        updateWith(200, body);
        EXPECT_TRUE(storedAt({}, "k").empty()) << body;
        // The expected text stops at the colon, before the parser's own description of the error,
        // which differs from body to body.
        EXPECT_TRUE(capture.contains(
            "Unexpected exception getting prax config: configuration document refused: not well-formed XML: "))
            << capture.text();
    }
}

// ASCII text as UTF-16 code units, little end first.
std::string utf16le(const std::string& ascii)
{
    std::string units;
    for (const char c : ascii) {
        // The braces make a string of two characters, c and NUL. With parentheses this would be
        // the constructor taking a count and a character, giving c copies of NUL.
        units += std::string{c, '\0'};
    }
    return units;
}

// Unusual but safe answers the reader always took are written, with the characters sent:
// UTF-8 bytes as UTF-8 whatever the declaration names.
TEST_F(ConfigDocument, SafeAnswersInAnyEncodingAreWritten)
{
    const std::string keys = int32Key("k", "1") + "<key name=\"s\" type=\"string\"><value>";
    struct Row {
        const char* name;
        std::string body;
    };
    const std::vector<Row> rows{
        {"a line feed before the declaration",
         "\n<?xml version=\"1.0\"?><settings>" + keys + "caf\xc3\xa9</value></key></settings>"},
        {"a document type with only an external id",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE settings SYSTEM \"prax-settings.dtd\">\n<settings>" + keys +
             "caf&#xE9;</value></key></settings>"},
        {"Latin-1 under its declaration",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><settings>" + keys + "caf\xe9</value></key></settings>"},
        {"UTF-8 under a Latin-1 declaration",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><settings>" + keys + "caf\xc3\xa9</value></key></settings>"},
        {"UTF-8 under an encoding expat does not read",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><settings>" + keys + "caf\xc3\xa9</value></key></settings>"},
        {"UTF-16 with a byte order mark",
         "\xff\xfe" + utf16le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><settings>" + keys + "caf") + "\xe9" +
             std::string(1, '\0') + utf16le("</value></key></settings>")},
    };
    for (const Row& row : rows) {
        krprax::platform::resetSettings();
        capture.clear();
        updateWith(200, row.body);
        EXPECT_FALSE(capture.contains("Unexpected exception")) << row.name << capture.text();
        const boost::any k = storedAt({}, "k");
        const boost::any s = storedAt({}, "s");
        ASSERT_FALSE(k.empty() || s.empty()) << row.name << capture.text();
        EXPECT_EQ(boost::any_cast<std::int32_t>(k), 1) << row.name;
        EXPECT_EQ(boost::any_cast<std::u16string>(s), u"caf\u00e9") << row.name;
    }
}

// The writer's own refusals skip one key; the keys around it are written.
TEST_F(ConfigDocument, KeysThatWouldMakeTheSettingsUnusableAreSkipped)
{
    // With the group "g" in front, the longest path the writer takes.
    const std::string longest = repeatedPath(prax::detail::maxSettingPathParts - 1);
    // The bound is 32 parts, as the message says: "longest" has 31, which makes 32 with the group
    // "g", and one more ".p" makes 33.
    struct Row {
        const char* name;
        std::string keyName;
        std::vector<std::string> values;  // texts of a string list
        std::string logged;               // empty: written
    };
    // A refused path is logged without its name, as "a key", while a refused value is logged under
    // g.k. One bad item drops the whole list, as the NUL row shows with "ok" in front. The NUL
    // text is built with an explicit length of 3, since a string made from the bare literal would
    // end after "a".
    const std::vector<Row> rows{
        {"a path at the part bound", longest, {"v"}, ""},
        {"one part more", longest + ".p", {"v"}, "Not setting a key: its path has more than 32 parts"},
        {"a hundred thousand parts", repeatedPath(100000), {"v"}, "Not setting a key: its path has more than 32 parts"},
        {"a control character in the name",
         std::string("k\x01"),
         {"v"},
         "Not setting a key: its path holds a character XML cannot carry"},
        {"tab, line feed and carriage return", "k", {"\t\n\r", "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80"}, ""},
        {"NUL", "k", {"ok", std::string("a\0b", 3)}, "Not setting g.k: a value holds a character XML cannot carry"},
        {"a C0 control", "k", {"\x1f"}, "Not setting g.k: a value holds a character XML cannot carry"},
        {"U+FFFE", "k", {"\xef\xbf\xbe"}, "Not setting g.k: a value holds a character XML cannot carry"},
        {"U+FFFF", "k", {"\xef\xbf\xbf"}, "Not setting g.k: a value holds a character XML cannot carry"},
        {"a cut sequence", "k", {"\xc3"}, "Not setting g.k: a value holds a character XML cannot carry"},
        {"a stray continuation byte", "k", {"\x80"}, "Not setting g.k: a value holds a character XML cannot carry"},
        {"an overlong form", "k", {"\xc0\xaf"}, "Not setting g.k: a value holds a character XML cannot carry"},
        {"an encoded surrogate", "k", {"\xed\xa0\x80"}, "Not setting g.k: a value holds a character XML cannot carry"},
    };
    for (const Row& row : rows) {
        krprax::platform::resetSettings();
        capture.clear();
        // Built as a tree: the document gate would refuse most of these texts whole.
        boost::property_tree::ptree group;
        group.put("<xmlattr>.name", "g");
        group.add_child("key", stringKey("before", {"1"}));
        group.add_child("key", stringKey(row.keyName, row.values));
        // The key after the refused one tells skipping apart from throwing: an exception would
        // leave it unwritten.
        group.add_child("key", stringKey("after", {"3"}));
        boost::property_tree::ptree document;
        document.add_child("settings", group);
        // The walk is called directly with an empty starting path, so an exception would reach the
        // test instead of being logged by the service.
        prax::detail::applyConfiguration(document, "");
        EXPECT_FALSE(storedAt({"g"}, "before").empty()) << row.name;
        EXPECT_FALSE(storedAt({"g"}, "after").empty()) << row.name;
        if (row.logged.empty()) {
            EXPECT_FALSE(capture.contains("Not setting")) << row.name << capture.text();
            EXPECT_TRUE(capture.contains("Setting Vector g." + row.keyName + "=")) << row.name << capture.text();
        } else {
            // The refusal must take the place of the usual heading, since a key that is logged as
            // set as well would have passed the check too late.
            EXPECT_TRUE(capture.contains(row.logged)) << row.name << capture.text();
            EXPECT_FALSE(capture.contains("Setting Vector g." + row.keyName + "=")) << row.name;
        }
    }
}

// With zero levels the inner text comes back unchanged. The added groups have no name, so each one
// that is not outermost puts an empty part into the path of the keys inside.
std::string nested(std::size_t levels, const std::string& inside)
{
    std::string text;
    for (std::size_t n = 0; n < levels; ++n) {
        text += "<settings>";
    }
    text += inside;
    for (std::size_t n = 0; n < levels; ++n) {
        text += "</settings>";
    }
    return text;
}

TEST_F(ConfigDocument, RefusesBodiesBeyondItsBoundsBeforeParsing)
{
    // The outer settings element is left open here. Each row that uses it adds its deep part after
    // a key that is valid by itself.
    const std::string firstKey = "<settings>" + int32Key("first", "1");
    const std::string keyDoc = "<settings>" + int32Key("k", "1") + "</settings>";
    // Deep enough to overflow the reader's stack were it parsed.
    std::string crashing;
    // The tags are never closed, so the body is malformed as well. The expected refusal is
    // nevertheless about depth, which has to be noticed while the tags are still opening, before
    // the missing end tags matter.
    for (int n = 0; n < 30000; ++n) {
        crashing += "<a>";
    }
    struct Row {
        std::string name;
        std::string body;
        std::string refusal;  // empty: accepted
    };
    // Fills the body up to exactly 1048576 bytes together with keyDoc. Blanks after the root
    // element keep the XML well formed, so size is the only thing that changes between the
    // accepted row and the row one byte larger.
    const std::string padding(prax::detail::maxConfigurationBytes - keyDoc.size(), ' ');
    // At the bound, 61 added levels and the document's own 3 make 64; with 62 added the total is
    // 65 and the body is refused. In the DOCTYPE row the deep part lies in a comment inside the
    // internal subset, and the refusal names the subset, not the depth.
    const std::vector<Row> rows{
        // The key document itself is three levels: settings, key, value.
        {"at the depth bound", nested(prax::detail::maxConfigurationDepth - 3, keyDoc), ""},
        {"one level deeper", nested(prax::detail::maxConfigurationDepth - 2, keyDoc), "nested deeper than 64 levels"},
        {"deep after a valid key", firstKey + nested(100, "") + "</settings>", "nested deeper than 64 levels"},
        {"deep enough to crash the reader", firstKey + crashing, "nested deeper than 64 levels"},
        {"deep behind a DOCTYPE", "<!DOCTYPE d [<!ENTITY e \"x\"> <!-- ]>" + firstKey + nested(100, "") + "-->",
         "it has an internal DTD subset"},
        {"at the size bound", keyDoc + padding, ""},
        {"one byte larger", keyDoc + padding + " ", "larger than 1048576 bytes"},
        {"far larger", keyDoc + std::string(3 * prax::detail::maxConfigurationBytes, ' '), "larger than 1048576 bytes"},
    };
    for (const Row& row : rows) {
        krprax::platform::resetSettings();
        capture.clear();
        updateWith(200, row.body);
        if (row.refusal.empty()) {
            EXPECT_FALSE(storedAt({}, "k").empty()) << row.name;
            EXPECT_FALSE(capture.contains("refused")) << row.name;
            EXPECT_FALSE(capture.contains("Unexpected exception")) << row.name << capture.text();
            continue;
        }
        EXPECT_TRUE(capture.contains("Unexpected exception getting prax config: configuration document refused: " +
                                     row.refusal))
            << row.name << capture.text();
        // In the rows built on firstKey a valid key comes before the offending part. It must not
        // be written, so the refusal covers the whole body and comes before the walk, unlike a bad
        // key, which keeps what came earlier.
        EXPECT_TRUE(storedAt({}, "first").empty()) << row.name;
    }
}

}  // namespace
}  // namespace krprax::test
