// SPDX-License-Identifier: MIT
// The attributes every diagnostic logger puts on its records.
#pragma once

#include <boost/log/attributes/attribute_name.hpp>

namespace krprax::platform::log_attributes {
// Identifiers only, taken while the library loads; no attribute keywords: a keyword looks
// its name up in Boost's name repository at every use, and the process's exit destroys that
// repository while records are still written (and loggers still made) on a worker.
// "Logger" holds a std::string, "Severity" an unsigned, "Message" the record's text.
extern const boost::log::attribute_name loggerNameId;
extern const boost::log::attribute_name severityId;
extern const boost::log::attribute_name messageId;
}  // namespace krprax::platform::log_attributes
