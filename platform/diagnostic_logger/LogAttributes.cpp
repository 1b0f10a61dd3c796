// SPDX-License-Identifier: MIT
#include "platform/diagnostic_logger/LogAttributes.hpp"

#include <boost/log/expressions/message.hpp>

namespace krprax::platform::log_attributes {

// Fixes the names under which loggers store and sinks read each record's values; the text uses
// Boost.Log's own message attribute name.
const boost::log::attribute_name loggerNameId("Logger");
const boost::log::attribute_name severityId("Severity");
const boost::log::attribute_name messageId = boost::log::expressions::tag::smessage::get_name();

}  // namespace krprax::platform::log_attributes
