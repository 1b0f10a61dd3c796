/*
 * Checks the JSON line that toJsonLine makes from a ReceivedEvent. Each test builds an event
 * around a payload, turns it into a line and parses that line with Boost's property tree. Ordinary
 * text is compared after parsing, so escapes are undone first, while the line break, the key and
 * the replacement escape are looked for in the raw line.
 */
#include "prax-collector/toJsonLine.hpp"

#include <boost/property_tree/json_parser.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace krprax::collector::program {
namespace {

ReceivedEvent eventWithPayload(const std::string& payload) {
    ReceivedEvent event;
    event.eventKey = "KAVLOR_PRAX_WARNING_DATA";
    event.sessionKey = "s\"1\\";
    event.eventDate = "2017-03-02T09:05:03";
    event.eventData = payload;
    event.request.headers = {{"x-kr-authentication", "SECRET-APP-KEY"}, {"accept-language", "de_CH.UTF-8"}};
    return event;
}

// Malformed JSON makes read_json throw, which fails the calling test. The tree keeps scalar values
// as text, hence the string reads below.
boost::property_tree::ptree parseJson(const std::string& line) {
    std::istringstream in(line);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree);
    return tree;
}

TEST(ToJsonLine, WritesOneParsableLineThatKeepsTheTextAndMasksTheKey) {
    const std::string payload = "<?xml version=\"1.0\"?>\n<a>\t\"x\" \\ \x01 Gr\xC3\xBC\xC3\x9F\x65 \xE6\x9D\xB1</a>\r\n";
    std::string line = toJsonLine(eventWithPayload(payload));
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find("SECRET"), std::string::npos);

    auto json = parseJson(line);
    EXPECT_EQ(json.get<std::string>("payload"), payload);
    EXPECT_EQ(json.get<std::string>("sessionKey"), "s\"1\\");
    EXPECT_EQ(json.get<std::string>("eventKey"), "KAVLOR_PRAX_WARNING_DATA");
    EXPECT_EQ(json.get<std::string>("eventDate"), "2017-03-02T09:05:03");
    EXPECT_EQ(json.get_child("headers").get<std::string>("accept-language"), "de_CH.UTF-8");
    EXPECT_EQ(json.get_child("headers").get<std::string>("x-kr-authentication"), "********");
    // The value is not fixed by the test, so it need only be present and not empty; get throws if
    // the field is absent.
    EXPECT_FALSE(json.get<std::string>("time").empty());
}

TEST(ToJsonLine, ReplacesBytesThatAreNotUtf8) {
    const char* invalid[] = {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ok\xE6\x9D"};
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        std::string line = toJsonLine(eventWithPayload(text));
        // Searches the raw line for the six ASCII characters of the escape, in lowercase hex, so
        // replacement bytes written as plain UTF-8 would not match.
        EXPECT_NE(line.find("\\ufffd"), std::string::npos);
        EXPECT_NO_THROW(parseJson(line));
    }
}

}  // namespace
}  // namespace krprax::collector::program
