// SPDX-License-Identifier: MIT
// What prax-collector prints of a received event or configuration request: no control
// character reaches the console raw, and a field cannot add lines of its own.
#include "collector/console/consoleText.hpp"
#include "collector/console/describeConfigRequest.hpp"
#include "collector/console/describeEvent.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace krprax::collector {
namespace {

TEST(ConsoleText, EscapesControlsBrokenUtf8AndTheBackslash)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain K\xc3\xa4se \xe2\x82\xac \xf0\x9f\x98\x80", "plain K\xc3\xa4se \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {std::string("a\0b\r\t\x7f", 6), "a\\x00b\\x0d\\x09\\x7f"},
        {"\xc2\x9b"
         "31m \xc2\x85",
         "\\u009b31m \\u0085"},
        {"\xff\xc3"
         "A \xed\xa0\x80",
         "\\xff\\xc3A \\xed\\xa0\\x80"},
        {"C:\\x1b", "C:\\\\x1b"},
        {"txt.\xe2\x80\xae"
         "exe \xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\x8f",
         "txt.\\u202eexe \\u2066x\\u2069 \\u200f"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(consoleText(text, LineFeeds::Keep), shown) << text;
    }
    EXPECT_EQ(consoleText("one\ntwo", LineFeeds::Keep), "one\ntwo");
    EXPECT_EQ(consoleText("one\ntwo", LineFeeds::Escape), "one\\x0atwo");
}

// Every byte of the block is printable UTF-8 or a line feed.
void expectNoRawControl(const std::string& block)
{
    for (std::size_t i = 0; i < block.size(); ++i) {
        const auto c = static_cast<unsigned char>(block[i]);
        const bool c1 = c == 0xc2 && i + 1 < block.size() && static_cast<unsigned char>(block[i + 1]) < 0xa0;
        EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7f || c1) << "byte " << i << " of\n" << block;
    }
}

TEST(ConsoleText, DescriptionsOfEventsAndRequestsPrintNoControlRaw)
{
    ReceivedEvent event;
    event.eventKey = "KAVLOR_PRAX_WARNING_DATA\x1b[2J";
    event.sessionKey = "s\n== event received forged";
    event.eventDate = "2017-03-02T09:05:03\r";
    // A raw ESC would make the payload unreadable (shown below); a reference to CR and a C1
    // control are XML and reach the console through the reader.
    event.eventData = "<?xml version=\"1.0\"?><w><m>red&#13; \xc2\x9b</m></w>";
    const std::string block = describeEvent(event);
    expectNoRawControl(block);
    EXPECT_NE(block.find("session key: s\\x0a== event received forged\n"), std::string::npos) << block;
    EXPECT_NE(block.find("<m>red\\x0d \\u009b</m>"), std::string::npos) << block;

    event.eventData = "not xml \x1b[5m";
    const std::string unreadable = describeEvent(event);
    expectNoRawControl(unreadable);
    EXPECT_NE(unreadable.find("not xml \\x1b[5m"), std::string::npos) << unreadable;

    ReceivedRequest request;
    request.method = "GET";
    request.path = "/kavlor/prax\x1b[1A";
    request.query = {{"installationId\r", "id\n    forged = 1"}};
    const std::string described = describeConfigRequest(request);
    expectNoRawControl(described);
    EXPECT_NE(described.find("GET /kavlor/prax\\x1b[1A\n    installationId\\x0d = id\\x0a    forged = 1\n"),
              std::string::npos)
        << described;
}

}  // namespace
}  // namespace krprax::collector
