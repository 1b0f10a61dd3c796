// SPDX-License-Identifier: MIT
// Arbitrary payload texts through the system's own document building and XML writer, as
// postEvent posts a warning, decoded by the collector: expat accepts the envelope and the
// payload inside it, that payload is the very document that was written, and every text
// arrives as it was sent except for what XML 1.0 cannot carry, which arrives as U+FFFD.
// A payload of texts Boost's own writer handles (no tab, line feed, carriage return or
// character XML cannot carry) is written byte for byte as Boost writes it.
// Input: session key, warning identifier and warning message, separated by NUL bytes.
#pragma once

#include "collector/records/decodeEnvelope.hpp"
#include "fuzz/expatAccepts.hpp"
#include "udc/postEvent.hpp"
#include "udc/writeXml.hpp"
#include <krprax/host/http_client.hpp>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace krprax::fuzz {

namespace envelopeRoundtripDetail {

// Keeps the body postEvent posts instead of sending it.
class CapturingClient final : public foundation::httpclient::WebServiceClient {
public:
    void makeWebServiceTransaction(const std::string&, const HeaderMap&, const std::string& body, WebServiceResponse&,
                                   int, int, const std::string&) override
    {
        posted = body;
    }
    void GET(const std::string&, const HeaderMap&, const ParameterMap&, const ResponseHandler&) override {}

    std::string posted;
};

inline std::vector<std::string> splitAtNul(const std::string& input)
{
    std::vector<std::string> fields(1);
    for (const char c : input) {
        if (c == '\0') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    fields.resize(3);
    return fields;
}

// The length of the well-formed UTF-8 sequence at the start of text, after the table of
// well-formed byte sequences in the Unicode standard; 0 when none begins there.
inline std::size_t wellFormedLength(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t offset, unsigned low, unsigned high) {
        return at + offset < text.size() && static_cast<unsigned char>(text[at + offset]) >= low &&
               static_cast<unsigned char>(text[at + offset]) <= high;
    };
    const auto trail = [&](std::size_t offset) { return byte(offset, 0x80, 0xBF); };
    if (byte(0, 0x00, 0x7F)) {
        return 1;
    }
    if (byte(0, 0xC2, 0xDF)) {
        return trail(1) ? 2 : 0;
    }
    if (byte(0, 0xE0, 0xE0)) {
        return byte(1, 0xA0, 0xBF) && trail(2) ? 3 : 0;
    }
    if (byte(0, 0xE1, 0xEC) || byte(0, 0xEE, 0xEF)) {
        return trail(1) && trail(2) ? 3 : 0;
    }
    if (byte(0, 0xED, 0xED)) {
        return byte(1, 0x80, 0x9F) && trail(2) ? 3 : 0;
    }
    if (byte(0, 0xF0, 0xF0)) {
        return byte(1, 0x90, 0xBF) && trail(2) && trail(3) ? 4 : 0;
    }
    if (byte(0, 0xF1, 0xF3)) {
        return trail(1) && trail(2) && trail(3) ? 4 : 0;
    }
    if (byte(0, 0xF4, 0xF4)) {
        return byte(1, 0x80, 0x8F) && trail(2) && trail(3) ? 4 : 0;
    }
    return 0;
}

// What a text must arrive as: a control character but tab, line feed and carriage return,
// U+FFFE, U+FFFF and every byte that begins no well-formed sequence become U+FFFD.
inline std::string carriedText(const std::string& text)
{
    const std::string replacement = "\xEF\xBF\xBD";
    std::string carried;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = wellFormedLength(text, at);
        const std::string sequence = text.substr(at, length == 0 ? 1 : length);
        const bool control = length == 1 && static_cast<unsigned char>(text[at]) < 0x20 && text[at] != '\t' &&
                             text[at] != '\n' && text[at] != '\r';
        const bool nonCharacter = sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF";
        carried += length == 0 || control || nonCharacter ? replacement : sequence;
        at += sequence.size();
    }
    return carried;
}

inline bool boostWritesReadably(const std::string& text)
{
    return text.find_first_of("\t\n\r") == std::string::npos && carriedText(text) == text;
}

inline std::string boostXml(const boost::property_tree::ptree& document)
{
    std::ostringstream out;
    boost::property_tree::write_xml(out, document,
                                    boost::property_tree::xml_writer_settings<std::string>(' ', 4, "utf-8"));
    return out.str();
}

[[noreturn]] inline void reportLoss(const char* what, const std::string& sent, const std::string& received)
{
    std::fprintf(stderr, "round trip changed %s: sent [%s], received [%s]\n", what, sent.c_str(), received.c_str());
    std::abort();
}

}  // namespace envelopeRoundtripDetail

inline int envelopeRoundtripEntry(const std::uint8_t* data, std::size_t size)
{
    using namespace envelopeRoundtripDetail;
    const auto fields = splitAtNul(std::string(reinterpret_cast<const char*>(data), size));
    const std::string& sessionKey = fields[0];
    const std::string& warningId = fields[1];
    const std::string& warningMessage = fields[2];

    boost::property_tree::ptree payload;
    auto& warning = payload.add("kavlorPRAXWarning", "");
    warning.add("warningId", warningId);
    warning.add("warningMessage", warningMessage);
    const auto client = std::make_shared<CapturingClient>();
    prax::detail::postEvent(client, sessionKey, "KAVLOR_PRAX_WARNING_DATA", payload);

    const std::string payloadText = prax::detail::writeXml(payload);
    if (!expatAccepts(client->posted)) {
        reportLoss("the envelope into one expat refuses", client->posted, "");
    }
    if (!expatAccepts(payloadText)) {
        reportLoss("the payload into one expat refuses", payloadText, "");
    }
    if (boostWritesReadably(warningId) && boostWritesReadably(warningMessage) && payloadText != boostXml(payload)) {
        reportLoss("the payload's bytes from Boost's", boostXml(payload), payloadText);
    }
    collector::ReceivedEvent received;
    try {
        received = collector::decodeEnvelope(client->posted);
    } catch (const collector::EnvelopeError& error) {
        reportLoss("the envelope into an undecodable one", client->posted, error.what());
    }
    if (received.sessionKey != carriedText(sessionKey)) {
        reportLoss("the session key", sessionKey, received.sessionKey);
    }
    if (received.eventKey != "KAVLOR_PRAX_WARNING_DATA") {
        reportLoss("the event key", "KAVLOR_PRAX_WARNING_DATA", received.eventKey);
    }
    if (received.eventData != payloadText) {
        reportLoss("the payload text", payloadText, received.eventData);
    }
    const auto& decoded = received.payload.get_child("kavlorPRAXWarning");
    if (decoded.get<std::string>("warningId") != carriedText(warningId)) {
        reportLoss("the warning identifier", warningId, decoded.get<std::string>("warningId"));
    }
    if (decoded.get<std::string>("warningMessage") != carriedText(warningMessage)) {
        reportLoss("the warning message", warningMessage, decoded.get<std::string>("warningMessage"));
    }
    return 0;
}

}  // namespace krprax::fuzz
