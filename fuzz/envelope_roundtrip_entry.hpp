// Arbitrary payload texts through the system's own document building and XML writer, as
// postEvent posts a warning, decoded by the collector: every text arrives as it was sent,
// and the payload inside eventData is the very document that was written.
// Input: session key, warning identifier and warning message, separated by NUL bytes.
#pragma once

#include "collector/decodeEnvelope.hpp"
#include "host/http_client.hpp"
#include "udc/postEvent.hpp"
#include "udc/writeXml.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace krprax::fuzz {

namespace envelopeRoundtripDetail {

// Keeps the body postEvent posts instead of sending it.
class CapturingClient final : public foundation::httpclient::WebServiceClient {
public:
    void makeWebServiceTransaction(const std::string&, const HeaderMap&, const std::string& body,
                                   WebServiceResponse&, int, int, const std::string&) override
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

// XML 1.0 carries no control character but tab, line feed and carriage return, and a
// reader turns a carriage return into a line feed: such texts are outside the format.
inline bool representable(const std::string& text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
            return false;
        }
    }
    return true;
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
    for (const auto& field : fields) {
        if (!representable(field)) {
            return -1;  // not added to the corpus
        }
    }
    const std::string& sessionKey = fields[0];
    const std::string& warningId = fields[1];
    const std::string& warningMessage = fields[2];

    boost::property_tree::ptree payload;
    auto& warning = payload.add("kavlorPRAXWarning", "");
    warning.add("warningId", warningId);
    warning.add("warningMessage", warningMessage);
    const auto client = std::make_shared<CapturingClient>();
    prax::detail::postEvent(client, sessionKey, "KAVLOR_PRAX_WARNING_DATA", payload);

    collector::ReceivedEvent received;
    try {
        received = collector::decodeEnvelope(client->posted);
    } catch (const collector::EnvelopeError& error) {
        reportLoss("the envelope into an undecodable one", client->posted, error.what());
    }
    if (received.sessionKey != sessionKey) {
        reportLoss("the session key", sessionKey, received.sessionKey);
    }
    if (received.eventKey != "KAVLOR_PRAX_WARNING_DATA") {
        reportLoss("the event key", "KAVLOR_PRAX_WARNING_DATA", received.eventKey);
    }
    if (received.eventData != prax::detail::writeXml(payload)) {
        reportLoss("the payload text", prax::detail::writeXml(payload), received.eventData);
    }
    const auto& decoded = received.payload.get_child("kavlorPRAXWarning");
    if (decoded.get<std::string>("warningId") != warningId) {
        reportLoss("the warning identifier", warningId, decoded.get<std::string>("warningId"));
    }
    if (decoded.get<std::string>("warningMessage") != warningMessage) {
        reportLoss("the warning message", warningMessage, decoded.get<std::string>("warningMessage"));
    }
    return 0;
}

}  // namespace krprax::fuzz
