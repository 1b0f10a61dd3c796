// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace krprax::collector::test {

// XML text escaping as the system's writer does it (also tab and line feed).
std::string escapeXml(const std::string& text);

// An event envelope as the system posts it, around the given payload document text.
std::string envelopeText(const std::string& sessionKey, const std::string& eventKey, const std::string& eventDate,
                         const std::string& payloadText,
                         const std::string& envelopeNamespace = "com.kavlor.udc.events");

}  // namespace krprax::collector::test
