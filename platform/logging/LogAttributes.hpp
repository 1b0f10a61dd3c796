// SPDX-License-Identifier: MIT
// The attributes every diagnostic logger puts on its records.
#pragma once

#include <boost/log/expressions/keyword.hpp>
#include <boost/log/expressions/message.hpp>

#include <string>

namespace krprax::platform::log_attributes {
BOOST_LOG_ATTRIBUTE_KEYWORD(loggerName, "Logger", std::string)
BOOST_LOG_ATTRIBUTE_KEYWORD(severity, "Severity", unsigned)
}  // namespace krprax::platform::log_attributes
