// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/ReceivedEvent.hpp"

#include <stdexcept>
#include <string>

namespace krprax::collector {

// A body that is not a well-formed event envelope; what() gives the reason.
class EnvelopeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes an `ns2:Events` envelope holding one `ns2:Event` and parses its eventData as the
// payload document. The result's `request` is left empty. Throws EnvelopeError.
ReceivedEvent decodeEnvelope(const std::string& body);

}  // namespace krprax::collector
