// SPDX-License-Identifier: MIT
#include "collector/json/recordJson.hpp"

#include <gtest/gtest.h>

namespace krprax::collector {
namespace {

// Builds the event record that both recordLine tests use, with a payload chosen by the caller. The
// session key holds a quote and a backslash, which JSON must escape, and one of the headers
// carries a key whose text must not reach the line.
Record eventWithPayload(const std::string& payload)
{
    Record record;
    record.id = 42;
    record.kind = Record::Kind::Event;
    record.status = 200;
    record.request.method = "POST";
    record.request.path = "/udc/service/v1/events";
    record.request.headers = {{"x-kr-authentication", "SECRET-APP-KEY"}, {"accept-language", "de_CH.UTF-8"}};
    ReceivedEvent event;
    event.eventKey = "KAVLOR_PRAX_WARNING_DATA";
    event.sessionKey = "s\"1\\";
    event.eventDate = "2017-03-02T09:05:03";
    event.envelopeNamespace = "com.kavlor.udc.events";
    event.eventData = payload;
    record.event = event;
    return record;
}

TEST(RecordLine, IsOneParsableLineThatKeepsTheTextAndMasksTheKey)
{
    // Mixes what JSON has to escape (quotes, a backslash, a tab, line ends, the control byte 0x01)
    // with two- and three-byte UTF-8 characters. The letter e after \x9F is written \x65 because a
    // hex escape takes in every hex digit behind it.
    const std::string payload =
        "<?xml version=\"1.0\"?>\n<a>\t\"x\" \\ \x01 Gr\xC3\xBC\xC3\x9F\x65 \xE6\x9D\xB1</a>\r\n";
    std::string line = recordLine(eventWithPayload(payload));
    // A raw line feed would split one record over two lines, so those in the payload must come out
    // escaped.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find("SECRET"), std::string::npos);

    auto json = nlohmann::json::parse(line);
    EXPECT_EQ(json["id"], 42);
    EXPECT_EQ(json["kind"], "event");
    EXPECT_EQ(json["payload"], payload);
    EXPECT_EQ(json["sessionKey"], "s\"1\\");
    EXPECT_EQ(json["eventKey"], "KAVLOR_PRAX_WARNING_DATA");
    EXPECT_EQ(json["eventDate"], "2017-03-02T09:05:03");
    EXPECT_EQ(json["namespace"], "com.kavlor.udc.events");
    EXPECT_EQ(json["status"], 200);
    EXPECT_EQ(json["headers"]["accept-language"], "de_CH.UTF-8");
    EXPECT_EQ(json["headers"]["x-kr-authentication"], "********");
    // The builder sets no time, so the default shows as the start of the Unix epoch.
    EXPECT_EQ(json["time"], "1970-01-01T00:00:00.000Z");
}

TEST(RecordLine, ReplacesBytesThatAreNotUtf8)
{
    // In order: a byte UTF-8 does not use, a lead byte alone, an overlong slash, the surrogate
    // U+D800, U+110000 just past the last code point, and a three-byte character cut after two.
    const char* invalid[] = {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ok\xE6\x9D"};
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        auto json = nlohmann::json::parse(recordLine(eventWithPayload(text)));
        // EF BF BD is the replacement character U+FFFD in UTF-8.
        EXPECT_NE(json["payload"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);
    }
}

TEST(RecordLine, CarriesWhatEachKindAdds)
{
    Record config;
    config.kind = Record::Kind::Config;
    config.request.query = {{"machineHash", "m"}};
    config.answer = "held";
    config.document = "<settings/>";
    // Its kind is left at the default, which the check below expects to be refused.
    Record refused;
    refused.status = 400;
    refused.reason = "undecodable event envelope: x";
    // Ten bytes over the limit, so a size equal to the limit below shows that the body was cut.
    refused.request.body = std::string(refusedBodyLimit + 10, 'b');

    auto configJson = recordJson(config);
    EXPECT_EQ(configJson["kind"], "config");
    EXPECT_EQ(configJson["parameters"]["machineHash"], "m");
    EXPECT_EQ(configJson["answer"], "held");
    EXPECT_EQ(configJson["document"], "<settings/>");
    EXPECT_FALSE(configJson.contains("payload"));
    auto refusedJson = recordJson(refused);
    EXPECT_EQ(refusedJson["kind"], "refused");
    EXPECT_EQ(refusedJson["reason"], "undecodable event envelope: x");
    EXPECT_EQ(refusedJson["body"].get<std::string>().size(), refusedBodyLimit);
    EXPECT_FALSE(refusedJson.contains("eventKey"));
}

}  // namespace
}  // namespace krprax::collector
