// SPDX-License-Identifier: MIT
#include "support/envelopeText.hpp"

#include "collector/records/decodeEnvelope.hpp"

#include <gtest/gtest.h>

#include <string>

namespace krprax::collector::test {
namespace {

TEST(DecodeEnvelope, UnescapesThePayloadTextIntactAndParsesIt)
{
    // The payload's own escapes test that exactly one layer comes off: eventData must keep a &lt;
    // b as written, while the parsed payload, decoded once more, reads a < b. The reference &#10;
    // likewise becomes a line feed only in the parsed message.
    const std::string payload = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kavlorPRAXWarning>\n"
                                "    <message>a &lt; b &amp;&amp; &quot;q&quot; &apos;s&apos;&#10;line\ttwo</message>\n"
                                "</kavlorPRAXWarning>\n";
    ReceivedEvent event = decodeEnvelope(envelopeText("", "KAVLOR_PRAX_WARNING_DATA", "2017-03-02T09:05:03", payload));
    EXPECT_EQ(event.envelopeNamespace, "com.kavlor.udc.events");
    EXPECT_EQ(event.sessionKey, "");
    EXPECT_EQ(event.eventKey, "KAVLOR_PRAX_WARNING_DATA");
    EXPECT_EQ(event.eventDate, "2017-03-02T09:05:03");
    EXPECT_EQ(event.eventData, payload);
    EXPECT_EQ(event.payload.get<std::string>("kavlorPRAXWarning.message"), "a < b && \"q\" 's'\nline\ttwo");
}

// Nests depth elements inside one another, so nested("x", 2) gives <x><x></x></x>. The result is
// well formed, which leaves its depth as the only thing to object to.
std::string nested(const std::string& name, int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<" + name + ">";
    for (int i = 0; i < depth; ++i)
        text += "</" + name + ">";
    return text;
}

struct MalformedCase {
    const char* name;
    std::string body;
};

TEST(DecodeEnvelope, RejectsMalformedEnvelopesWithAnException)
{
    const std::string payload = "<kavlorPRAXWarning/>";
    const std::string event = "<sessionKey>s</sessionKey><eventKey>k</eventKey><eventDate>d</eventDate>";
    const std::string data = "<eventData>" + escapeXml(payload) + "</eventData>";
    // The hand-written envelopes are put together from the same event and data pieces, so that the
    // named fault is what sets a case apart. The cases of 100000 levels would exhaust the stack of
    // a parser that recursed without a limit, so the refusal must come before that. In the quote
    // case, code that took the apostrophe for the start of a quoted value would overlook the 1000
    // levels after it.
    const MalformedCase cases[] = {
        {"empty body", ""},
        {"not XML", "hello"},
        {"truncated", envelopeText("s", "k", "d", payload).substr(0, 60)},
        {"wrong document element", "<Events xmlns:ns2=\"n\"><ns2:Event>" + event + data + "</ns2:Event></Events>"},
        {"no namespace attribute", "<ns2:Events><ns2:Event>" + event + data + "</ns2:Event></ns2:Events>"},
        {"no event", "<ns2:Events xmlns:ns2=\"n\"/>"},
        {"two events", "<ns2:Events xmlns:ns2=\"n\"><ns2:Event>" + event + data + "</ns2:Event><ns2:Event>" + event +
                           data + "</ns2:Event></ns2:Events>"},
        {"missing eventKey",
         "<ns2:Events xmlns:ns2=\"n\"><ns2:Event><sessionKey/><eventDate/>" + data + "</ns2:Event></ns2:Events>"},
        {"repeated eventKey", "<ns2:Events xmlns:ns2=\"n\"><ns2:Event>" + event + "<eventKey>k</eventKey>" + data +
                                  "</ns2:Event></ns2:Events>"},
        {"payload as elements, not text", "<ns2:Events xmlns:ns2=\"n\"><ns2:Event>" + event +
                                              "<eventData><kavlorPRAXWarning/></eventData></ns2:Event></ns2:Events>"},
        {"empty payload", envelopeText("s", "k", "d", "")},
        {"payload not XML", envelopeText("s", "k", "d", "<unclosed")},
        {"payload with two document elements", envelopeText("s", "k", "d", "<a/><b/>")},
        {"envelope nested too deep", "<ns2:Events xmlns:ns2=\"n\">" + nested("x", 100000) + "</ns2:Events>"},
        {"payload nested too deep", envelopeText("s", "k", "d", nested("x", 100000))},
        {"quote in a name, then deep", "<a'>" + nested("b", 1000)},
        {"document type declaration", "<!DOCTYPE a [<!ENTITY e \"</b>\">]>" + envelopeText("s", "k", "d", payload)},
        {"payload with a document type declaration", envelopeText("s", "k", "d", "<!DOCTYPE a><a/>")},
        {"payload with a mismatched end tag", envelopeText("s", "k", "d", "<a></b>")},
    };
    for (const auto& malformed : cases) {
        SCOPED_TRACE(malformed.name);
        // Only EnvelopeError passes: an exception of another type, such as one from an XML parser,
        // counts as a failure. The trace tells which case it was, as all of them share this line.
        EXPECT_THROW(decodeEnvelope(malformed.body), EnvelopeError);
    }
}

}  // namespace
}  // namespace krprax::collector::test
