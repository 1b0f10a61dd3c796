// SPDX-License-Identifier: MIT
#include "support/envelopeText.hpp"

namespace krprax::collector::test {

// Assembles the event envelope as text, with each value passed through escapeXml. The payload is
// itself XML, so it travels as escaped text: <a> becomes &lt;a&gt;, and an &lt; already in it
// becomes &amp;lt;. One parse of the envelope therefore gives back the payload document unchanged.
std::string escapeXml(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '&': escaped += "&amp;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        case '\t': escaped += "&#9;"; break;
        case '\n': escaped += "&#10;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

namespace {

std::string element(const std::string& name, const std::string& text)
{
    // An empty value gives a self-closing element, not a pair of tags.
    if (text.empty())
        return "        <" + name + "/>\n";
    return "        <" + name + ">" + escapeXml(text) + "</" + name + ">\n";
}

}  // namespace

std::string envelopeText(const std::string& sessionKey, const std::string& eventKey, const std::string& eventDate,
                         const std::string& payloadText, const std::string& envelopeNamespace)
{
    // The namespace stands inside a quoted attribute, so it is escaped as well.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ns2:Events xmlns:ns2=\"" + escapeXml(envelopeNamespace) +
           "\">\n    <ns2:Event>\n" + element("sessionKey", sessionKey) + element("eventKey", eventKey) +
           element("eventDate", eventDate) + element("eventData", payloadText) + "    </ns2:Event>\n</ns2:Events>\n";
}

}  // namespace krprax::collector::test
