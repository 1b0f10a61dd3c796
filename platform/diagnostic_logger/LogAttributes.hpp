// SPDX-License-Identifier: MIT
// The attributes every diagnostic logger puts on its records.
#pragma once

#include <boost/log/attributes/attribute_name.hpp>
#include <boost/log/expressions/keyword.hpp>
#include <boost/log/expressions/message.hpp>

#include <string>

namespace krprax::platform::log_attributes {
BOOST_LOG_ATTRIBUTE_KEYWORD(loggerName, "Logger", std::string)
BOOST_LOG_ATTRIBUTE_KEYWORD(severity, "Severity", unsigned)

// The same names as identifiers, taken while the library loads: a keyword looks its name
// up in Boost's name repository at every use, and the process's exit destroys that
// repository while records are still written.
extern const boost::log::attribute_name loggerNameId;
extern const boost::log::attribute_name severityId;
extern const boost::log::attribute_name messageId;
}  // namespace krprax::platform::log_attributes
